/*
 * Copies the network's compiled command rows, buffer names, message, switches and filter
 * coefficients into one JSON document, reading the controller without changing it.
 */
#include "tools/render_tables.h"

#include <cmath>

#include "app/oscilloscope.h"
#include "tools/json_values.h"

namespace scopelab::render {
namespace {

// A number that is not finite is written as a string.
template <class T>
Json number(T v) {
    // JSON has no form for these values, so they are caught before jsonNumber; the sign of an
    // infinity is kept in its string.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return jsonNumber(v);
}

}  // namespace

std::string tablesJson(const Oscilloscope& osc) {
    const BufferNameTable& n = osc.network().names();
    const CommandTable& c = osc.network().commands();
    Json rows = Json::array();
    // All 100 rows, those beyond commtotal included (they may hold an earlier compile's values).
    for (int32_t k = 0; k < kTableCapacity; ++k)
        rows.push_back({c.cmnd0[k], c.cmnd1[k], c.cmnd2[k], c.cmnd3[k], number(c.cmnd4[k]), number(c.cmnd5[k])});
    Json names = Json::array();
    // Bounded by the capacity as well as by the count, so a bufftotal above the table's size does
    // not read past its end; "bufftotal" itself is written unclamped.
    for (int32_t i = 0; i < n.bufftotal && i < kTableCapacity; ++i) names.push_back(n.bufd0[i]);
    Json j;
    j["commtotal"] = c.commtotal;
    j["rows"] = std::move(rows);
    j["bufftotal"] = n.bufftotal;
    j["names"] = std::move(names);
    j["errtext"] = osc.messageText();
    j["spesw"] = osc.network().spesw();
    j["inten"] = osc.network().inten();
    j["a1"] = number(osc.network().coefficients().a1);
    j["a2"] = number(osc.network().coefficients().a2);
    j["b0"] = number(osc.network().coefficients().b0);
    j["b1"] = number(osc.network().coefficients().b1);
    j["b2"] = number(osc.network().coefficients().b2);
    return writtenJson(j);
}

}  // namespace scopelab::render
