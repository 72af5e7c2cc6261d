// A check of a JSON value against a JSON Schema, for the keywords the data
// schema of doc/ uses: type, const, enum, minimum, maximum, required,
// properties, additionalProperties (false), items (a schema or false),
// prefixItems, minItems, $ref (to "#/$defs/...") and oneOf. A keyword it
// does not know is a fault of its own, so the schema cannot outgrow it.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace fragsum {

// Walks a schema and a value side by side and gathers the mismatches as messages instead of
// stopping at the first one. Faults starts Check at the root with the path "$". Check follows
// references through Resolve, tests the keywords on the value at hand, then calls itself for the
// members and items below, lengthening the path as it goes. The calls of one walk append to the
// same list, except under oneOf, where each option fills a list of its own.
class JsonSchemaCheck {
 public:
  explicit JsonSchemaCheck(nlohmann::json schema) : root_(std::move(schema)) {}

  // The faults of `value`, one message each with the path of the value;
  // empty when it conforms.
  std::vector<std::string> Faults(const nlohmann::json& value) const {
    std::vector<std::string> faults;
    Check(root_, value, "$", faults);
    return faults;
  }

 private:
  // Follows a chain of references until a schema without $ref is reached; that schema replaces the
  // one holding the $ref. "#/$defs/night" becomes a lookup of "night" under the $defs of the root,
  // at whatever depth the reference stands, and at() throws when the name is absent. The result
  // refers into existing schemas, so nothing is copied.
  const nlohmann::json& Resolve(const nlohmann::json& schema) const {
    if (!schema.is_object() || !schema.contains("$ref")) return schema;
    const std::string ref = schema["$ref"];
    const std::string prefix = "#/$defs/";
    return Resolve(root_["$defs"].at(ref.substr(prefix.size())));
  }

  // A number written 3.0 is held as floating point, so it passes as "number" but not as "integer".
  // A type name outside this list matches no value.
  static bool HasType(const nlohmann::json& value, const std::string& type) {
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "string") return value.is_string();
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    if (type == "boolean") return value.is_boolean();
    if (type == "null") return value.is_null();
    return false;
  }

  void Check(const nlohmann::json& given, const nlohmann::json& value, const std::string& path,
             std::vector<std::string>& faults) const {
    // Boolean schemas carry no keywords, so they are settled first: true takes anything, false
    // refuses any value. This is how additionalProperties and items set to false report what they
    // forbid.
    if (given.is_boolean()) {
      if (!given.get<bool>()) faults.push_back(path + ": no value is allowed here");
      return;
    }
    const nlohmann::json& schema = Resolve(given);
    // Some names, such as title and $id, are accepted here without a test below. A keyword added
    // to this list without a test of its own would pass silently.
    static const std::set<std::string> kKnown = {"$schema",
                                                 "$id",
                                                 "$defs",
                                                 "title",
                                                 "description",
                                                 "type",
                                                 "const",
                                                 "enum",
                                                 "minimum",
                                                 "maximum",
                                                 "required",
                                                 "properties",
                                                 "additionalProperties",
                                                 "items",
                                                 "prefixItems",
                                                 "minItems",
                                                 "oneOf",
                                                 "$ref"};
    for (const auto& [key, unused] : schema.items()) {
      if (!kKnown.count(key)) faults.push_back(path + ": the check does not know " + key);
    }
    // An option matches when its own list stays empty, so the reasons an option failed do not
    // reach the caller. Zero matches and two matches are both faults.
    if (schema.contains("oneOf")) {
      int matches = 0;
      for (const nlohmann::json& option : schema["oneOf"]) {
        std::vector<std::string> inner;
        Check(option, value, path, inner);
        matches += inner.empty();
      }
      if (matches != 1)
        faults.push_back(path + ": matches " + std::to_string(matches) + " of oneOf");
    }
    // A wrong type ends the checks of this value, so it does not also draw messages from const or
    // enum. Faults already found above are kept.
    if (schema.contains("type") && !HasType(value, schema["type"])) {
      faults.push_back(path + ": not of type " + schema["type"].get<std::string>());
      return;
    }
    if (schema.contains("const") && value != schema["const"]) {
      faults.push_back(path + ": not " + schema["const"].dump());
    }
    if (schema.contains("enum")) {
      bool found = false;
      for (const nlohmann::json& option : schema["enum"]) found = found || option == value;
      if (!found)
        faults.push_back(path + ": " + value.dump() + " is none of " + schema["enum"].dump());
    }
    // Both bounds are inclusive: a minimum of 0 lets 0 through and refuses -1.
    if (value.is_number()) {
      if (schema.contains("minimum") && value < schema["minimum"]) {
        faults.push_back(path + ": below the minimum");
      }
      if (schema.contains("maximum") && value > schema["maximum"]) {
        faults.push_back(path + ": above the maximum");
      }
    }
    if (value.is_object()) {
      for (const nlohmann::json& key : schema.value("required", nlohmann::json::array())) {
        if (!value.contains(key.get<std::string>())) {
          faults.push_back(path + ": no " + key.get<std::string>());
        }
      }
      const nlohmann::json properties = schema.value("properties", nlohmann::json::object());
      for (const auto& [key, member] : value.items()) {
        // A member without an entry in properties falls to additionalProperties, and is allowed
        // when that is missing too. With false there, an extra member x gives "$.x: no value is
        // allowed here".
        if (properties.contains(key)) {
          Check(properties[key], member, path + "." + key, faults);
        } else if (schema.contains("additionalProperties")) {
          Check(schema["additionalProperties"], member, path + "." + key, faults);
        }
      }
    }
    if (value.is_array()) {
      const nlohmann::json prefix = schema.value("prefixItems", nlohmann::json::array());
      if (schema.contains("minItems") && value.size() < schema["minItems"].get<size_t>()) {
        faults.push_back(path + ": too few items");
      }
      for (size_t i = 0; i < value.size(); ++i) {
        const std::string at = path + "[" + std::to_string(i) + "]";
        // The first items are matched by position, the rest against items. With two prefixItems
        // and items false, a third item is refused at "$[2]". A shorter array is a fault only
        // through minItems.
        if (i < prefix.size()) {
          Check(prefix[i], value[i], at, faults);
        } else if (schema.contains("items")) {
          Check(schema["items"], value[i], at, faults);
        }
      }
    }
  }

  nlohmann::json root_;
};

}  // namespace fragsum
