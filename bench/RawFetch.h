#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Firebird {
class IAttachment;
class IMaster;
}

// The floor: the Firebird client library's OO API straight into plain vectors, with none of
// the access layer.
namespace bench {

struct RawRow
{
    std::vector<std::string> texts; // text columns in result order; empty when null
    std::vector<double> numbers;    // number columns in result order; 0 when null
    std::vector<bool> nulls;        // every column
};

struct RawTable
{
    std::vector<RawRow> rows;
    std::vector<std::uint32_t> order; // row indexes by the sort column's bytes, nulls first
    std::int64_t valueBytes = 0;      // text lengths + 8 per number; nulls count nothing
    double fetchSeconds = 0;
    double sortSeconds = 0;
};

// One parameter of a row for RawDatabase::insert(): null, or its Big5 bytes, or its number.
struct RawParam
{
    bool null = true;
    std::string text;
    double number = 0;
};

class RawDatabase
{
public:
    RawDatabase(const std::string &path, const std::string &user, const std::string &password = {});
    ~RawDatabase();
    RawDatabase(const RawDatabase &) = delete;
    RawDatabase &operator=(const RawDatabase &) = delete;

    // Prepares `sql` (one "?" for a text parameter, or none), fetches every row, sorts by
    // `sortColumn` (not at all when it is empty).
    RawTable fetch(const std::string &sql, const std::string &param, const std::string &sortColumn);
    // Reads every row and keeps nothing (warms the engine's page cache); returns the count.
    std::int64_t scan(const std::string &sql, const std::string &param);
    // Prepares `sql` (one "?" per text parameter), opens it and fetches up to `rows` rows into
    // the client's buffer, keeping nothing: the floor of opening a first packet. Returns the
    // rows fetched.
    int firstRows(const std::string &sql, const std::vector<std::string> &params, int rows);
    // Prepares `sql` (parameters of text, double precision or integer columns), runs it once for
    // each row of parameters in one read-committed write transaction and commits.
    void insert(const std::string &sql, const std::vector<std::vector<RawParam>> &rows);

private:
    Firebird::IMaster *m_master;
    Firebird::IAttachment *m_attachment = nullptr;
};

} // namespace bench
