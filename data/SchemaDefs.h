#pragma once

// Field descriptions of the datasets the windows open: column names, kinds, byte
// widths (Big5), captions, required flags and display formats. The windows build their
// persistent fields from these tables, so every caption and width lives in one place.

#include "access/FieldKind.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace prodmaster::data {

namespace schema {

struct FieldDef {
    const char *name;          // column name, upper case
    access::FieldKind kind;    // Text, Integer or Float
    int size;                  // byte width for Text, 0 otherwise
    const char *label;         // UTF-8 caption, nullptr when the column has none
    bool required;
    bool calculated;           // computed on the client, never read from or written to a table
    const char *displayFormat; // e.g. "#0.00", or nullptr
};

struct DataSetDef {
    const char *name;
    std::span<const FieldDef> fields;
};

// Aggregate over the rows on hand (bill-of-materials lines)
struct AggregateDef {
    const char *name;
    const char *expression;
    const char *displayFormat; // nullptr: shown as is
};

// Fields in dataset order; the sizes are checked against the definitions at compile time.
extern const std::array<FieldDef, 3> CDS_HIITEM;      // PROD_HIITEM: category groups
extern const std::array<FieldDef, 3> CDS_ProdItem;    // PROD_ITEM: categories
extern const std::array<FieldDef, 106> CDS_PRODUCT;   // PRODUCT: every column, SELECT * order
extern const std::array<FieldDef, 3> CDS_Provider;    // PROVIDER
extern const std::array<FieldDef, 2> CDS_Unit;        // PROD_UNIT
extern const std::array<FieldDef, 16> BOM_LINES;      // PD_BOM lines incl. RECID and SUB_AMT_V
extern const std::array<FieldDef, 3> CDS_RateDef;     // RATEDEF
extern const std::array<FieldDef, 3> CDS_SimpleProd;  // PRODUCT: material picking list

extern const std::array<AggregateDef, 2> BOM_AGGREGATES; // totalamt, totalqty

// All of the above by name ("CDS_PRODUCT", "BOM_LINES", ...), exact match.
std::span<const DataSetDef> dataSets();
const DataSetDef *findDataSet(std::string_view name);

// The field called `name` (case-insensitive, as the server treats column names), or nullptr.
const FieldDef *findField(std::span<const FieldDef> fields, std::string_view name);

} // namespace schema

} // namespace prodmaster::data
