/*
 * Runs SQL through the Firebird client's object interface, moving values directly between its
 * message buffers and plain vectors. The constructor opens one attachment, which every later call
 * uses and the destructor closes. Each call starts its own transaction, prepares its statement,
 * asks the metadata where each value sits in the buffer, and commits at the end. fetch() and
 * scan() share run(), which passes the column layout once and then each row to callbacks;
 * firstRows() and insert() drive the interface themselves. A Firebird error in any of them is
 * rethrown by fail() as std::runtime_error.
 */
#include "Measure.h"
#include "RawFetch.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

using namespace Firebird;

namespace bench {

namespace {

// Owns the status object that nearly every interface call takes as its first argument. With
// ThrowStatusWrapper a failed call throws FbException, so the code here tests no return codes for
// errors.
class Status
{
public:
    explicit Status(IMaster *master) : m_wrapper(master->getStatus()) {}
    ~Status() { m_wrapper.dispose(); }
    // Overloaded so that `&status` yields the wrapper pointer the interface calls expect, not the
    // address of this holder.
    ThrowStatusWrapper *operator&() { return &m_wrapper; }

private:
    ThrowStatusWrapper m_wrapper;
};

// Turns a Firebird status into readable text. It never returns, so the handlers release what they
// hold before calling it.
[[noreturn]] void fail(IMaster *master, const FbException &e)
{
    char text[1024];
    master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
    throw std::runtime_error(text);
}

// Where one result column lies in the message buffer and where its value goes in a row. Texts and
// numbers are numbered separately: columns of text, number, text get slots 0, 0, 1.
struct Column
{
    unsigned type, offset, nullOffset;
    int slot; // index into texts or numbers
};

// Runs the statement and calls onRow(buffer) for every row.
template <typename OnRow, typename OnColumns>
void run(IMaster *master, IAttachment *att, const std::string &sql, const std::string &param, OnColumns onColumns,
         OnRow onRow)
{
    // The order is transaction, statement, input message, output layout, cursor. onColumns is
    // called once before the cursor opens, even for a result without rows, so onRow can rely on
    // what it stored.
    Status status(master);
    ITransaction *tra = nullptr;
    IStatement *stmt = nullptr;
    IMessageMetadata *in = nullptr, *out = nullptr;
    IResultSet *rs = nullptr;
    try {
        // The same transaction as the access layer's cursors: read-only, read committed.
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait,
                                     isc_tpb_read};
        tra = att->startTransaction(&status, sizeof tpb, tpb);
        // The length 0 tells the client that the SQL ends at its null byte; the 3 is the SQL
        // dialect, the same as in the attachment.
        stmt = att->prepare(&status, tra, 0, sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA);

        in = stmt->getInputMetadata(&status);
        // Zero filling matters: the null indicator of the parameter is never written below, and
        // zero there means "not null".
        std::vector<unsigned char> inBuffer(in->getMessageLength(&status), 0);
        if (in->getCount(&status) > 0) { // a statement without parameters ignores `param`
            // A text longer than the declared parameter is cut to fit its place in the message: 30
            // bytes for a VARCHAR of 20 bytes send the first 20.
            const unsigned len = static_cast<unsigned>(std::min<size_t>(param.size(), in->getLength(&status, 0)));
            const ISC_USHORT len16 = static_cast<ISC_USHORT>(len);
            std::memcpy(inBuffer.data() + in->getOffset(&status, 0), &len16, sizeof len16);
            std::memcpy(inBuffer.data() + in->getOffset(&status, 0) + sizeof len16, param.data(), len);
        }

        out = stmt->getOutputMetadata(&status);
        const unsigned count = out->getCount(&status);
        std::vector<Column> columns(count);
        int texts = 0, numbers = 0;
        std::vector<std::string> names(count);
        for (unsigned i = 0; i < count; ++i) {
            Column &c = columns[i];
            // The lowest bit of a Firebird type code only says that the column may be null.
            // Clearing it lets one comparison serve both forms: 449 and 448 are both SQL_VARYING.
            c.type = out->getType(&status, i) & ~1u;
            c.offset = out->getOffset(&status, i);
            c.nullOffset = out->getNullOffset(&status, i);
            if (c.type != SQL_VARYING && c.type != SQL_DOUBLE && c.type != SQL_LONG)
                throw std::runtime_error("unexpected column type");
            c.slot = c.type == SQL_VARYING ? texts++ : numbers++;
            names[i] = out->getAlias(&status, i);
        }
        onColumns(columns, names, texts, numbers);
        // One buffer serves the whole cursor and each fetch overwrites it, so onRow must copy
        // whatever it wants to keep.
        std::vector<unsigned char> outBuffer(out->getMessageLength(&status), 0);

        rs = stmt->openCursor(&status, tra, in, inBuffer.data(), out, 0);
        // The loop ends when the result is exhausted; a real error throws instead of returning
        // another code.
        while (rs->fetchNext(&status, outBuffer.data()) == IStatus::RESULT_OK)
            onRow(outBuffer.data());
        // A successful close, free or commit also gives up the interface itself. The pointers are
        // therefore cleared, or a later failure would make the handler release them a second time.
        rs->close(&status);
        rs = nullptr;
        out->release();
        in->release();
        stmt->free(&status);
        stmt = nullptr;
        tra->commit(&status);
    } catch (const FbException &e) {
        // Dependent objects go first: cursor, statement, transaction. release() takes no status
        // and so cannot replace the error being reported.
        if (rs)
            rs->release();
        if (stmt)
            stmt->release();
        if (tra)
            tra->release();
        fail(master, e);
    }
}

} // namespace

// When this throws, the destructor does not run, so the handler has to dispose of the parameter
// block itself before reporting the error.
RawDatabase::RawDatabase(const std::string &path, const std::string &user, const std::string &password)
    : m_master(fb_get_master_interface())
{
    Status status(m_master);
    IXpbBuilder *dpb = nullptr;
    try {
        dpb = m_master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status, isc_dpb_user_name, user.c_str());
        if (!password.empty()) // a server's; the embedded engine asks none
            dpb->insertString(&status, isc_dpb_password, password.c_str());
        dpb->insertInt(&status, isc_dpb_sql_dialect, 3);
        IProvider *provider = m_master->getDispatcher();
        // The block's buffer belongs to dpb, which is why dpb is disposed of only after the attach
        // call has read it.
        m_attachment = provider->attachDatabase(&status, path.c_str(), dpb->getBufferLength(&status),
                                                dpb->getBuffer(&status));
        provider->release();
        dpb->dispose();
    } catch (const FbException &e) {
        if (dpb)
            dpb->dispose();
        fail(m_master, e);
    }
}

RawDatabase::~RawDatabase()
{
    if (!m_attachment)
        return;
    // No exception may leave a destructor, so a failed detach is not reported; the attachment,
    // which only a successful detach gives up, is released instead.
    try {
        Status status(m_master);
        m_attachment->detach(&status);
    } catch (const FbException &) {
        m_attachment->release();
    }
}

RawTable RawDatabase::fetch(const std::string &sql, const std::string &param, const std::string &sortColumn)
{
    RawTable table;
    // Started before run(), so fetchSeconds covers the transaction, the prepare, the cursor, the
    // copying into rows and the commit, but not the sort.
    const Stopwatch watch;
    std::vector<Column> columns;
    int textCount = 0, numberCount = 0, sortSlot = -1, sortColumnIndex = -1;
    std::int64_t valueBytes = 0;
    run(
        m_master, m_attachment, sql, param,
        [&](const std::vector<Column> &cols, const std::vector<std::string> &names, int texts, int numbers) {
            columns = cols;
            textCount = texts;
            numberCount = numbers;
            // The alias must match exactly, including case, and Firebird returns unquoted aliases
            // in upper case. If several text columns share the name, the last one wins.
            for (size_t i = 0; i < names.size(); ++i)
                if (names[i] == sortColumn && cols[i].type == SQL_VARYING) {
                    sortSlot = cols[i].slot;
                    sortColumnIndex = static_cast<int>(i);
                }
        },
        [&](const unsigned char *buf) {
            RawRow &row = table.rows.emplace_back();
            // Every row gets its full size up front, so a null column keeps its place and slots
            // mean the same in all rows.
            row.texts.resize(static_cast<size_t>(textCount));
            row.numbers.resize(static_cast<size_t>(numberCount));
            row.nulls.resize(columns.size());
            for (size_t i = 0; i < columns.size(); ++i) {
                const Column &c = columns[i];
                ISC_SHORT null;
                std::memcpy(&null, buf + c.nullOffset, sizeof null);
                // Any non-zero indicator means null; the value bytes are then not read.
                if (null) {
                    row.nulls[i] = true;
                    continue;
                }
                if (c.type == SQL_VARYING) {
                    ISC_USHORT len;
                    std::memcpy(&len, buf + c.offset, sizeof len);
                    // A varying text is a two-byte length followed by its bytes. At offset 10 with
                    // length 5, the text is bytes 12 to 16; what follows in the buffer is not part
                    // of the value.
                    row.texts[static_cast<size_t>(c.slot)].assign(reinterpret_cast<const char *>(buf + c.offset + 2), len);
                    valueBytes += len;
                } else if (c.type == SQL_DOUBLE) {
                    double v;
                    std::memcpy(&v, buf + c.offset, sizeof v);
                    row.numbers[static_cast<size_t>(c.slot)] = v;
                    valueBytes += 8;
                } else {
                    ISC_LONG v;
                    std::memcpy(&v, buf + c.offset, sizeof v);
                    row.numbers[static_cast<size_t>(c.slot)] = v;
                    valueBytes += 8;
                }
            }
        });
    table.fetchSeconds = watch.seconds();
    table.valueBytes = valueBytes;
    if (sortColumn.empty())
        return table;
    // The slot is still -1 when no column has that alias or when the one that has it is a number,
    // since only texts can be sorted here.
    if (sortSlot < 0)
        throw std::runtime_error("no text column " + sortColumn);

    const Stopwatch sorting;
    table.order.resize(table.rows.size());
    // Only the indexes are sorted and the rows stay where they are, so order[0] is the position in
    // rows of the first row in sorted order.
    std::iota(table.order.begin(), table.order.end(), 0u);
    const auto &rows = table.rows;
    // Two different indexes for one column: texts counts text columns only, nulls counts all. For
    // text, number, text sorted by the third, slot is 1 and nullIndex is 2.
    const size_t slot = static_cast<size_t>(sortSlot), nullIndex = static_cast<size_t>(sortColumnIndex);
    std::sort(table.order.begin(), table.order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const bool na = rows[a].nulls[nullIndex], nb = rows[b].nulls[nullIndex];
        // Two nulls must compare as equal, hence false both ways; std::sort requires a strict
        // ordering. Rows with equal keys may end up in any order.
        if (na || nb)
            return na && !nb;
        return rows[a].texts[slot] < rows[b].texts[slot]; // unsigned byte order, as memcmp
    });
    table.sortSeconds = sorting.seconds();
    return table;
}

std::int64_t RawDatabase::scan(const std::string &sql, const std::string &param)
{
    std::int64_t rows = 0;
    // The column callback does nothing, but run() still checks the types, so the query may return
    // only varying text, double and 32-bit integer columns.
    run(
        m_master, m_attachment, sql, param, [](auto &&...) {}, [&](const unsigned char *) { ++rows; });
    return rows;
}

int RawDatabase::firstRows(const std::string &sql, const std::vector<std::string> &params, int rows)
{
    Status status(m_master);
    ITransaction *tra = nullptr;
    IStatement *stmt = nullptr;
    IMessageMetadata *in = nullptr, *out = nullptr;
    IResultSet *rs = nullptr;
    int fetched = 0;
    try {
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait,
                                     isc_tpb_read};
        tra = m_attachment->startTransaction(&status, sizeof tpb, tpb);
        stmt = m_attachment->prepare(&status, tra, 0, sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA);
        in = stmt->getInputMetadata(&status);
        std::vector<unsigned char> inBuffer(in->getMessageLength(&status), 0);
        // Surplus params are ignored. A parameter without an entry keeps its zero bytes and is
        // sent as an empty text, not as null.
        for (unsigned i = 0; i < in->getCount(&status) && i < params.size(); ++i) {
            const ISC_USHORT len = static_cast<ISC_USHORT>(std::min<size_t>(params[i].size(), in->getLength(&status, i)));
            std::memcpy(inBuffer.data() + in->getOffset(&status, i), &len, sizeof len);
            std::memcpy(inBuffer.data() + in->getOffset(&status, i) + sizeof len, params[i].data(), len);
        }
        out = stmt->getOutputMetadata(&status);
        std::vector<unsigned char> outBuffer(out->getMessageLength(&status), 0);
        rs = stmt->openCursor(&status, tra, in, inBuffer.data(), out, 0);
        // The limit is tested before fetching, so no row beyond it is requested. With rows at 0
        // the cursor is opened and closed without a fetch. Columns are not decoded, so their types
        // do not matter here.
        while (fetched < rows && rs->fetchNext(&status, outBuffer.data()) == IStatus::RESULT_OK)
            ++fetched;
        rs->close(&status);
        rs = nullptr;
        out->release();
        in->release();
        stmt->free(&status);
        stmt = nullptr;
        tra->commit(&status);
    } catch (const FbException &e) {
        if (rs)
            rs->release();
        if (stmt)
            stmt->release();
        if (tra)
            tra->release();
        fail(m_master, e);
    }
    return fetched;
}

void RawDatabase::insert(const std::string &sql, const std::vector<std::vector<RawParam>> &rows)
{
    Status status(m_master);
    ITransaction *tra = nullptr;
    IStatement *stmt = nullptr;
    IMessageMetadata *in = nullptr;
    try {
        // The access layer's write transaction: read committed, record version, wait.
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait,
                                     isc_tpb_write};
        tra = m_attachment->startTransaction(&status, sizeof tpb, tpb);
        stmt = m_attachment->prepare(&status, tra, 0, sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA);
        in = stmt->getInputMetadata(&status);
        const unsigned count = in->getCount(&status);
        // The layout is read once, before the loop, so that each row costs only the copying and
        // the execute.
        std::vector<unsigned> types(count), offsets(count), nullOffsets(count), lengths(count);
        for (unsigned i = 0; i < count; ++i) {
            types[i] = in->getType(&status, i) & ~1u;
            offsets[i] = in->getOffset(&status, i);
            nullOffsets[i] = in->getNullOffset(&status, i);
            lengths[i] = in->getLength(&status, i);
        }
        std::vector<unsigned char> buffer(in->getMessageLength(&status), 0);
        for (const std::vector<RawParam> &row : rows) {
            for (unsigned i = 0; i < count && i < row.size(); ++i) {
                const RawParam &p = row[i];
                // The indicator is written for null and non-null alike because the buffer is
                // reused: a -1 from the previous row would otherwise hide this row's value.
                const ISC_SHORT null = p.null ? -1 : 0;
                std::memcpy(buffer.data() + nullOffsets[i], &null, sizeof null);
                if (p.null)
                    continue;
                if (types[i] == SQL_VARYING) {
                    const ISC_USHORT len = static_cast<ISC_USHORT>(std::min<size_t>(p.text.size(), lengths[i]));
                    std::memcpy(buffer.data() + offsets[i], &len, sizeof len);
                    std::memcpy(buffer.data() + offsets[i] + sizeof len, p.text.data(), len);
                } else if (types[i] == SQL_DOUBLE) {
                    std::memcpy(buffer.data() + offsets[i], &p.number, sizeof p.number);
                } else if (types[i] == SQL_LONG) {
                    // The conversion drops the fraction, so 12.9 is stored as 12; the number must
                    // fit a 32-bit integer.
                    const ISC_LONG v = static_cast<ISC_LONG>(p.number);
                    std::memcpy(buffer.data() + offsets[i], &v, sizeof v);
                } else {
                    throw std::runtime_error("unexpected parameter type");
                }
            }
            stmt->execute(&status, tra, in, buffer.data(), nullptr, nullptr);
        }
        in->release();
        in = nullptr;
        stmt->free(&status);
        stmt = nullptr;
        // The single commit comes after the last row, so a Firebird error on any row leaves none
        // of them in the database.
        tra->commit(&status);
    } catch (const FbException &e) {
        if (in)
            in->release();
        if (stmt)
            stmt->release();
        if (tra)
            tra->release();
        fail(m_master, e);
    }
}

} // namespace bench
