#include "html/sortable_tables.h"

namespace fragsum {

namespace {

// Rows are compared by the cell of the column: two numbers by value, two
// texts by their characters, and the numbers come before the texts (an empty
// ping) either way round; ties keep the rows' order (the sort is stable).
// The text holds no "<" and no "&", so that nothing in it can read as
// markup.
constexpr std::string_view kScript =
    "(function(){"
    "function key(r,i){var c=r.cells[i];if(!c)return '';"
    "var v=c.hasAttribute('data-v')?c.getAttribute('data-v'):c.textContent.trim();"
    "var n=Number(v);return v===''||!isFinite(n)?v:n}"
    "function cmp(a,b,up){var x=typeof a==='number',y=typeof b==='number';"
    "if(x!==y)return x?-1:1;var c=x?a-b:b>a?-1:a>b?1:0;return up?c:-c}"
    "document.querySelectorAll('table.sortable').forEach(function(t){"
    "var heads=t.querySelectorAll('thead th');"
    "heads.forEach(function(h,i){h.tabIndex=0;h.setAttribute('role','button');"
    "function go(){var b=t.tBodies[0];if(!b)return;"
    "var up=h.getAttribute('aria-sort')==='descending';"
    "heads.forEach(function(o){o.removeAttribute('aria-sort')});"
    "h.setAttribute('aria-sort',up?'ascending':'descending');"
    "var rows=Array.prototype.slice.call(b.rows);"
    "rows.sort(function(p,q){return cmp(key(p,i),key(q,i),up)});"
    "rows.forEach(function(r){b.appendChild(r)})}"
    "h.addEventListener('click',go);"
    "h.addEventListener('keydown',function(e){if(e.key==='Enter'||e.key===' '){e.preventDefault();go()}})"
    "})})})();";

}  // namespace

std::string_view SortableTablesScript() { return kScript; }

}  // namespace fragsum
