// The data files for other programs: html/<prefix><n>.json beside each page,
// with the level's figures as its page shows them, and html/players.json
// with every record of the player file. The format is described in
// doc/json.md; doc/fragsum.schema.json is its JSON Schema.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/text_file.h"
#include "config/configuration.h"
#include "html/level_figures.h"
#include "html/level_report.h"
#include "playerdb/player_database.h"

namespace fragsum {

// The version of the data format, raised when a field changes its meaning or
// goes away (a new field keeps it).
constexpr int kDataFormatVersion = 1;

// Console bytes as a JSON string: each byte the character of the same number
// (U+0000 to U+00FF), so that the bytes come back exactly.
void AppendJsonBytes(std::string& out, std::string_view bytes);

// Console bytes as a readable JSON string: the high half read as the low
// half, the glyphs as the characters they look like, control bytes dropped.
void AppendJsonReadable(std::string& out, std::string_view bytes);

// The readable character of a console byte (as in AppendJsonReadable), 0
// for a control byte, which has none.
char ReadableConsoleChar(unsigned char byte);

// The data of the finished level `level`, from the same tables its report
// read, written to `out`.
void WriteLevelData(const Configuration& config, const FinishedLevel& level, TextWriter& out);
void WriteLevelData(const Configuration& config, const LevelFigures& figures,
                    const std::string& page_name, TextWriter& out);

// Every record of the player file (record n at [n - 1]), in file order.
void WritePlayersData(const std::vector<PlayerFileRecord>& records, const DateTextParts& run_date,
                      TextWriter& out);

}  // namespace fragsum
