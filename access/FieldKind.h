#pragma once

#include <QtGlobal>

namespace prodmaster::access {

// The kind of a value, the same from a statement's column to a field, a stored row and a
// dataset file. Integer holds 32 bits (SMALLINT, INTEGER), LargeInt 64 (BIGINT), Float a double
// (FLOAT, DOUBLE PRECISION, NUMERIC and DECIMAL with decimals). The numbers are the kind codes of
// the dataset file (Text, Integer and Float are all it stores): never renumber them.
enum class FieldKind : quint8 { Text = 1, Integer = 2, Float = 3, LargeInt = 4, Boolean = 5 };

} // namespace prodmaster::access
