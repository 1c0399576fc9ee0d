/*
 * Runs Firebird statements with named parameters and reads their rows. setSql() splits the names
 * from the text and setParam() stores values; exec() and open() then get a transaction, call
 * prepare() and bindInput(), and run the statement. next() fetches each row into one output
 * buffer, from which text(), integer(), floating() and value() read. The statement and the
 * transaction each remember the connection's generation: when it has moved on, the statement is
 * prepared again, while an open cursor is given up with an error.
 */
#include "access/SqlQuery.h"
#include "access/Big5Codec.h"
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/Field.h"
#include "access/internal/FbApi.h"
#include "access/Logging.h"
#include "access/Transaction.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace prodmaster::access {

using namespace Firebird;

// Handles and message layouts of one query. The offset, type, length and scale vectors are indexed
// by column or parameter position and describe the buffer beside them, so they must be refilled
// whenever the metadata changes.
struct SqlQuery::Impl
{
    IStatement *statement = nullptr; // owned; freed by releaseStatement()
    quint64 generation = 0;
    fb::FbRef<IMessageMetadata> outMeta;
    std::vector<unsigned> outOffsets, outNullOffsets, outTypes, outLengths;
    std::vector<int> outScales; // NUMERIC and DECIMAL: the power of ten of the stored integer
    std::vector<unsigned char> outBuffer;
    std::vector<unsigned char> inBuffer;
    fb::FbRef<IMessageMetadata> inMeta;
    // The parameters as the statement declares them, read once per prepare.
    struct Declared
    {
        // The declared type without its lowest bit, which in Firebird only says whether null is
        // allowed.
        unsigned type;
        int scale;
        unsigned length;
    };
    std::vector<Declared> declared;
    // The message inMeta describes: one entry per parameter (its kind and length), and where
    // each value goes. A later execution whose values have the same shape reuses it.
    std::vector<quint64> inShape;
    std::vector<unsigned> inOffsets, inNullOffsets, inTypes;
    // Owned when the query started it (ended by finishTransaction()); else the handle of the
    // caller's Transaction, kept only during one exec().
    ITransaction *transaction = nullptr;
    quint64 txGeneration = 0; // the connection's generation the transaction was started in
    bool cursorLost = false;  // the open cursor died with its attachment: no end of rows until closed
    bool borrowed = false;    // the transaction belongs to a Transaction object: never ended here
    // Also holds the formatted dates and times, because text() returns a view and needs bytes that
    // stay put until the next row.
    std::vector<QByteArray> blobs; // text of blob columns of the current row
    bool hasRow = false;

    // Also forgets what was read from the statement, so that bindInput() asks the next one for its
    // own parameters. A successful free() gives up the interface as well; release() is for when
    // the server could not be told.
    void releaseStatement()
    {
        outMeta.reset();
        inMeta.reset();
        declared.clear();
        inShape.clear();
        if (statement) {
            try {
                fb::Status status;
                statement->free(&status);
            } catch (const FbException &) {
                statement->release();
            }
        }
        statement = nullptr;
    }
};

SqlQuery::SqlQuery(Connection &connection) : m_connection(connection), d(std::make_unique<Impl>()) {}

SqlQuery::~SqlQuery()
{
    // close() may commit a transaction, and a failed commit throws; that must not leave a
    // destructor.
    try {
        close();
    } catch (...) {
    }
    d->releaseStatement();
}

// The same text keeps the prepared statement and even an open cursor, which makes repeated calls
// in a loop cheap. Another text closes the cursor and drops statement and columns, but values
// already set stay and serve parameters of the same name.
void SqlQuery::setSql(const QString &sql)
{
    if (sql == m_sql)
        return;
    close();
    d->releaseStatement();
    m_sql = sql;
    m_parsed = parseNamedParameters(sql);
    m_columns.clear();
}

// Each name once, in the order of first use: A, B, A gives A, B. m_parsed.names itself keeps one
// entry per position, as bindInput() needs.
QStringList SqlQuery::paramNames() const
{
    QStringList out;
    for (const QString &n : m_parsed.names)
        if (!out.contains(n))
            out << n;
    return out;
}

// A null string becomes an empty one, so it is sent as empty text and not as NULL. With a label
// the text is wrapped in a LabelledText, which bindInput() unwraps, using the label when the text
// is too long.
QVariant textParam(const QString &text, const QString &label)
{
    const QString value = text.isNull() ? QStringLiteral("") : text;
    return label.isEmpty() ? QVariant(value) : QVariant::fromValue(LabelledText{value, label});
}

// The value stays until it is replaced, so a repeated insert has to set only what changes. To send
// NULL, set an empty QVariant; a parameter never set is an error in bindInput().
void SqlQuery::setParam(const QString &name, const QVariant &value)
{
    // Names are mostly written in upper case already: no new string for each value of each row.
    const bool upper = std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.isLower(); });
    m_values.insert(upper ? name : name.toUpper(), value);
}

QVariant SqlQuery::param(const QString &name) const { return m_values.value(name.toUpper()); }

// Leaves an existing statement alone while the connection's generation is the same. Otherwise it
// prepares the text again within d->transaction, which the caller must have set, then chooses how
// each column is delivered and lays out the output buffer.
void SqlQuery::prepare()
{
    IAttachment *att = m_connection.attachment();
    if (d->statement && d->generation == m_connection.generation())
        return;
    d->releaseStatement();

    fb::Status status;
    const QByteArray text = big5::encode(m_parsed.text);
    d->statement = att->prepare(&status, d->transaction, 0, text.constData(), m_connection.dialect(),
                                IStatement::PREPARE_PREFETCH_METADATA);
    d->generation = m_connection.generation();

    // Output: text as it is, whole numbers as 32/64-bit integers, NUMERIC and DECIMAL with
    // decimals as their exact scaled 64-bit integer (turned into the nearest double when read),
    // other numbers as doubles, booleans as they are, dates and times as text.
    m_columns.clear();
    fb::FbRef<IMessageMetadata> meta(d->statement->getOutputMetadata(&status));
    const unsigned count = meta->getCount(&status);
    fb::FbRef<IMetadataBuilder> builder(meta->getBuilder(&status));
    for (unsigned i = 0; i < count; ++i) {
        // The lowest bit marks a nullable column and is masked off for the comparison. The types
        // set below add 1 to put it back, so that nulls can be delivered.
        const unsigned type = meta->getType(&status, i) & ~1u;
        const int scale = meta->getScale(&status, i);
        ColumnInfo info{big5::decode(meta->getAlias(&status, i), qstrlen(meta->getAlias(&status, i))),
                        FieldKind::Text, 0, false, false,
                        big5::decode(meta->getRelation(&status, i), qstrlen(meta->getRelation(&status, i)))};
        switch (type) {
        case SQL_TEXT:
        case SQL_VARYING:
            info.size = static_cast<int>(meta->getLength(&status, i));
            info.fixedText = type == SQL_TEXT;
            break;
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            // A NUMERIC(9,2) holding 12.34 is stored as 1234 with scale -2. Only type and length
            // are widened here; the scale stays in the message, and floating() uses it to get
            // 12.34 back.
            if (scale != 0) {
                info.kind = FieldKind::Float;
                builder->setType(&status, i, SQL_INT64 + 1);
                builder->setLength(&status, i, sizeof(ISC_INT64));
            } else if (type == SQL_INT64) {
                info.kind = FieldKind::LargeInt;
            } else {
                info.kind = FieldKind::Integer;
                // SMALLINT is widened too, so rawInteger() needs no 16-bit case.
                builder->setType(&status, i, SQL_LONG + 1);
                builder->setLength(&status, i, sizeof(ISC_LONG));
            }
            break;
        case SQL_FLOAT:
        case SQL_D_FLOAT:
        case SQL_DOUBLE:
            info.kind = FieldKind::Float;
            builder->setType(&status, i, SQL_DOUBLE + 1);
            builder->setLength(&status, i, sizeof(double));
            break;
        case SQL_BOOLEAN:
            info.kind = FieldKind::Boolean;
            break;
        case SQL_BLOB:
            // Subtype 1 is text; any other blob is returned by value() as raw bytes, without
            // decoding.
            info.binary = meta->getSubType(&status, i) != 1;
            break;
        case SQL_TYPE_DATE:
            info.size = 10; // read as they are, shown as ISO text (see dateText)
            break;
        case SQL_TYPE_TIME:
            info.size = 13;
            break;
        case SQL_TIMESTAMP:
            info.size = 24;
            break;
        // The kind stays Text. The scale is set to 0 because the text already contains the decimal
        // point.
        default: // anything else: as the server writes it in text
            info.size = 32;
            builder->setType(&status, i, SQL_VARYING + 1);
            builder->setCharSet(&status, i, 0);
            builder->setLength(&status, i, 32);
            builder->setScale(&status, i, 0);
            break;
        }
        m_columns << info;
    }
    d->outMeta.reset(builder->getMetadata(&status));

    d->outOffsets.resize(count);
    d->outNullOffsets.resize(count);
    d->outTypes.resize(count);
    d->outLengths.resize(count);
    d->outScales.resize(count);
    // Read from the finished metadata and not from the statement's own: the changed types and
    // lengths above move the offsets.
    for (unsigned i = 0; i < count; ++i) {
        d->outScales[i] = d->outMeta->getScale(&status, i);
        d->outOffsets[i] = d->outMeta->getOffset(&status, i);
        d->outNullOffsets[i] = d->outMeta->getNullOffset(&status, i);
        d->outTypes[i] = d->outMeta->getType(&status, i) & ~1u;
        d->outLengths[i] = d->outMeta->getLength(&status, i);
    }
    d->outBuffer.assign(d->outMeta->getMessageLength(&status), 0);
    d->blobs.assign(count, QByteArray());
}

namespace {

// Dates and times as ISO text with every digit the server keeps ("2024-02-29",
// "23:59:59.9999", "2024-02-29 23:59:59.9999"), which it reads back to the same value.
QByteArray dateText(unsigned type, const unsigned char *p)
{
    char buf[40];
    int n = 0;
    ISC_DATE date = 0;
    ISC_TIME time = 0;
    // A timestamp is the date followed by the time. The parts are copied out with memcpy, as the
    // buffer is plain bytes.
    if (type == SQL_TIMESTAMP) {
        std::memcpy(&date, p, sizeof date);
        std::memcpy(&time, p + sizeof date, sizeof time);
    } else if (type == SQL_TYPE_DATE) {
        std::memcpy(&date, p, sizeof date);
    } else {
        std::memcpy(&time, p, sizeof time);
    }
    if (type != SQL_TYPE_TIME) {
        unsigned y = 0, m = 0, d = 0;
        fb::util()->decodeDate(date, &y, &m, &d);
        n += std::snprintf(buf + n, sizeof buf - n, "%04u-%02u-%02u", y, m, d);
    }
    if (type != SQL_TYPE_DATE) {
        unsigned h = 0, mi = 0, s = 0, f = 0;
        fb::util()->decodeTime(time, &h, &mi, &s, &f);
        // The last part counts ten-thousandths of a second, hence four digits. After a date n is
        // 10 and a space goes between; for a time alone n is 0 and nothing does.
        n += std::snprintf(buf + n, sizeof buf - n, "%s%02u:%02u:%02u.%04u", n ? " " : "", h, mi, s, f);
    }
    return QByteArray(buf, n);
}

// Stores the bytes as a new blob in the given transaction and returns its id. Segments have a
// 16-bit length, so the content goes in pieces: 70000 bytes are sent as 32768, 32768 and 4464.
// Empty content makes a blob without segments.
ISC_QUAD writeBlob(IAttachment *attachment, ITransaction *transaction, const QByteArray &bytes)
{
    fb::Status status;
    ISC_QUAD id{};
    IBlob *blob = attachment->createBlob(&status, transaction, &id, 0, nullptr);
    try {
        for (qsizetype at = 0; at < bytes.size(); at += 32768) {
            const unsigned len = static_cast<unsigned>(std::min<qsizetype>(32768, bytes.size() - at));
            blob->putSegment(&status, len, bytes.constData() + at);
        }
        blob->close(&status);
    } catch (...) {
        // An unfinished blob is cancelled, and if even that fails its handle is released; the
        // first error is the one passed on.
        try {
            fb::Status s2;
            blob->cancel(&s2);
        } catch (const FbException &) {
            blob->release();
        }
        throw;
    }
    return id;
}

} // namespace

// Turns the stored values into the input message in three passes: classify each value into a
// shape, rebuild the message layout if the shapes differ from last time, then copy the values in.
// Needs a prepared statement and a running transaction, since blobs are written on the way.
void SqlQuery::bindInput()
{
    fb::Status status;
    if (d->declared.empty()) {
        fb::FbRef<IMessageMetadata> meta(d->statement->getInputMetadata(&status));
        const unsigned count = meta->getCount(&status);
        // Values are matched by position, so a different count would put them into the wrong
        // parameters.
        if (count != static_cast<unsigned>(m_parsed.names.size()))
            throw DatabaseError(QStringLiteral("查詢指令的參數數目不符（%1 個參數、%2 個名稱），這個動作沒有完成。")
                                    .arg(count)
                                    .arg(m_parsed.names.size()));
        d->declared.resize(count);
        for (unsigned i = 0; i < count; ++i)
            d->declared[i] = {meta->getType(&status, i) & ~1u, meta->getScale(&status, i), meta->getLength(&status, i)};
        d->inMeta.reset();
        d->inShape.clear();
    }
    const unsigned count = static_cast<unsigned>(d->declared.size());

    // Describe each parameter as the value we hold; the server converts to the column's type.
    // A text is described as long as its parameter may be, so that the next row's values of
    // the same kinds fit the same message (every execution of a prepared insert, for one).
    enum Kind : quint64 { Null, Boolean, Int64, Double, NumericText, Text, Blob };
    std::vector<QByteArray> texts(count);
    std::vector<QVariant> values(count);
    std::vector<ISC_QUAD> blobIds(count);
    std::vector<quint64> shape(count);
    for (unsigned i = 0; i < count; ++i) {
        const QString &name = m_parsed.names[i];
        const auto it = m_values.constFind(name);
        if (it == m_values.cend())
            throw DatabaseError(QStringLiteral("查詢指令的參數「%1」沒有給值，這個動作沒有完成。").arg(name));
        values[i] = *it;
        QString label; // how a refusal names the value, when the caller said
        if (values[i].metaType() == QMetaType::fromType<LabelledText>()) {
            const LabelledText t = values[i].value<LabelledText>();
            values[i] = t.text;
            label = t.label;
        }
        const QVariant &v = values[i];
        if (v.isNull()) {
            // A parameter that changes between null and a value changes its shape too, so the
            // message is rebuilt each time it switches.
            shape[i] = Null; // keep the described type, send null
            continue;
        }
        const Impl::Declared &declared = d->declared[i];
        // A bool for a column of another type goes on to the integer case below and is sent as 0
        // or 1.
        if (v.typeId() == QMetaType::Bool && declared.type == SQL_BOOLEAN) {
            shape[i] = Boolean;
            continue;
        }
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            if (!std::isfinite(v.toDouble()))
                throw DatabaseError(QStringLiteral("參數 %1 的值不是有限的數值（NaN 或無限大），無法送出。").arg(name));
            if ((declared.type == SQL_SHORT || declared.type == SQL_LONG || declared.type == SQL_INT64) && declared.scale < 0) {
                // NUMERIC and DECIMAL: the shortest decimal text of the double, which the server
                // reads exactly; a double would be converted by its own rounding.
                // (formatNumber: the shortest digits that read back as the double, written out
                // whole however long; a fixed buffer here sent garbage for 1e64 and beyond).
                texts[i] = formatNumber(v.toDouble(), QString()).toLatin1();
                // The length is that of this very text: 0.1 takes 3 bytes and gives 4 + 3 * 256 =
                // 772. A number with more digits therefore gets a new message.
                shape[i] = NumericText | quint64(texts[i].size()) << 8;
                continue;
            }
        }
        // The value is sent as a signed 64-bit integer, where anything above 9223372036854775807
        // would turn negative.
        if (v.typeId() == QMetaType::ULongLong && v.toULongLong() > quint64(LLONG_MAX))
            throw DatabaseError(QStringLiteral("參數 %1 的值 %2 超出 64 位元整數的範圍。").arg(name).arg(v.toULongLong()));
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::Bool:
            shape[i] = Int64;
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            shape[i] = Double;
            break;
        default: {
            // Byte arrays go as they are; everything else is sent as its text in Big5.
            texts[i] = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : big5::encode(v.toString());
            const qsizetype size = texts[i].size();
            if (declared.type == SQL_BLOB) {
                // Any length goes into a blob of its own, passed by its id.
                blobIds[i] = writeBlob(m_connection.attachment(), d->transaction, texts[i]);
                // From here on the id in blobIds stands for the content. The shape has no length,
                // so blobs of different sizes share one message.
                texts[i].clear();
                shape[i] = Blob;
                continue;
            }
            // A text message carries a 16-bit length; the server's own limit is lower still.
            // Longer text is refused here, never sent with its length cut.
            constexpr qsizetype kMaxText = 32765;
            const bool isText = declared.type == SQL_TEXT || declared.type == SQL_VARYING;
            // The limit counts bytes, not characters: a parameter of 20 bytes takes 10 two-byte
            // Big5 characters, and an eleventh makes 22 and is refused. Text for a parameter of
            // another type, such as a date, has only the general limit.
            const qsizetype limit = isText ? std::min<qsizetype>(declared.length, kMaxText) : kMaxText;
            if (size > limit)
                throw DatabaseError(QStringLiteral("%1的文字有 %2 個位元組，超過可存放的 %3 個位元組。")
                                        .arg(label.isEmpty() ? QStringLiteral("參數 %1 ").arg(name) : label)
                                        .arg(size)
                                        .arg(limit),
                                    QString(), 0, DatabaseError::Kind::ValueRefused);
            // A text parameter is described with its full limit, so "A" and "ABC" get the same
            // shape. For other parameters the text's own size counts, raised to at least 1 for an
            // empty text.
            shape[i] = Text | quint64(std::max<qsizetype>(1, isText ? limit : size)) << 8;
            break;
        }
        }
    }

    // The old message is dropped first, so that a failure halfway cannot leave an old shape beside
    // a new layout. The builder starts again from the statement's own metadata, which gives null
    // and blob parameters their declared type back.
    if (!d->inMeta || shape != d->inShape) {
        d->inMeta.reset();
        d->inShape.clear();
        fb::FbRef<IMessageMetadata> meta(d->statement->getInputMetadata(&status));
        fb::FbRef<IMetadataBuilder> builder(meta->getBuilder(&status));
        for (unsigned i = 0; i < count; ++i) {
            const unsigned length = static_cast<unsigned>(shape[i] >> 8);
            switch (shape[i] & 0xff) {
            case Null:
                break;
            case Boolean:
                builder->setType(&status, i, SQL_BOOLEAN + 1);
                builder->setLength(&status, i, 1);
                break;
            case Int64:
                builder->setType(&status, i, SQL_INT64 + 1);
                builder->setLength(&status, i, sizeof(ISC_INT64));
                builder->setScale(&status, i, 0);
                break;
            case Double:
                builder->setType(&status, i, SQL_DOUBLE + 1);
                builder->setLength(&status, i, sizeof(double));
                builder->setScale(&status, i, 0);
                break;
            case NumericText:
            case Text:
                builder->setType(&status, i, SQL_VARYING + 1);
                builder->setCharSet(&status, i, 0);
                builder->setLength(&status, i, length);
                builder->setScale(&status, i, 0);
                break;
            case Blob:
                break; // the blob's id, as declared
            }
        }
        d->inMeta.reset(builder->getMetadata(&status));
        d->inOffsets.resize(count);
        d->inNullOffsets.resize(count);
        d->inTypes.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            d->inOffsets[i] = d->inMeta->getOffset(&status, i);
            d->inNullOffsets[i] = d->inMeta->getNullOffset(&status, i);
            d->inTypes[i] = d->inMeta->getType(&status, i) & ~1u;
        }
        // Cleared only when the layout is new. Later executions write over it, and bytes left from
        // a longer text do no harm because each text carries its length.
        d->inBuffer.assign(d->inMeta->getMessageLength(&status), 0);
        d->inShape = std::move(shape);
    }

    unsigned char *buf = d->inBuffer.data();
    for (unsigned i = 0; i < count; ++i) {
        const unsigned offset = d->inOffsets[i];
        const QVariant &v = values[i];
        // In a Firebird message -1 marks a null and 0 a value. The flag is written for every
        // parameter, since the buffer may still hold the one from the previous execution.
        const ISC_SHORT isNull = v.isNull() ? -1 : 0;
        std::memcpy(buf + d->inNullOffsets[i], &isNull, sizeof isNull);
        if (v.isNull())
            continue;
        // Goes by the type in the message, which the shapes decided, and not by the type of the
        // QVariant.
        switch (d->inTypes[i]) {
        case SQL_BOOLEAN: {
            const FB_BOOLEAN b = v.toBool() ? FB_TRUE : FB_FALSE;
            std::memcpy(buf + offset, &b, sizeof b);
            break;
        }
        case SQL_BLOB:
            std::memcpy(buf + offset, &blobIds[i], sizeof(ISC_QUAD));
            break;
        case SQL_INT64: {
            const ISC_INT64 n = v.toLongLong();
            std::memcpy(buf + offset, &n, sizeof n);
            break;
        }
        case SQL_DOUBLE: {
            const double x = v.toDouble();
            std::memcpy(buf + offset, &x, sizeof x);
            break;
        }
        default: {
            // A varying text is a 16-bit length followed by the bytes, without a terminator.
            const ISC_USHORT len = static_cast<ISC_USHORT>(texts[i].size());
            std::memcpy(buf + offset, &len, sizeof len);
            std::memcpy(buf + offset + sizeof len, texts[i].constData(), len);
            break;
        }
        }
    }
}

// Ends the query's own transaction, or merely forgets a borrowed one. The member is cleared before
// the server is called, so a second call after a failure finds nothing to end. A failed commit is
// rolled back and then raised; a failed rollback only releases the handle.
void SqlQuery::finishTransaction(bool commit)
{
    ITransaction *tra = d->transaction;
    d->transaction = nullptr;
    if (d->borrowed) {
        d->borrowed = false;
        return;
    }
    if (!tra)
        return;
    fb::Status status;
    try {
        if (commit)
            tra->commit(&status);
        else
            tra->rollback(&status);
    } catch (const FbException &e) {
        if (commit) {
            m_connection.noteFailure(e, d->txGeneration);
            try {
                fb::Status s2;
                tra->rollback(&s2);
            } catch (const FbException &) {
                tra->release();
            }
            fb::raise(e);
        }
        tra->release();
    }
}

// Runs the statement once, in the caller's transaction or in one of its own that is committed
// before returning. Returns the number of affected records, or for a select 1 or 0 for whether
// there is a first row. That row cannot be read afterwards, because hasRow stays false; use open()
// and next() for rows.
int SqlQuery::exec(Transaction *transaction)
{
    close();
    const bool own = transaction == nullptr;
    // A caller's transaction is only let go of here, whatever the outcome: committing or rolling
    // back is up to the caller.
    const auto finish = [&](bool commit) {
        if (own)
            finishTransaction(commit);
        else
            d->transaction = nullptr;
    };
    qCDebug(lcAccess).noquote() << "execute:" << m_sql;
    // Moved on before each stage, so that an error tells where it happened.
    QString step = QStringLiteral("prepare");
    try {
        d->transaction = own ? m_connection.startTransaction(false) : transaction->handle();
        d->txGeneration = own ? m_connection.generation() : transaction->generation();
        prepare();
        step = QStringLiteral("bind");
        bindInput();
        step = QStringLiteral("execute");
        fb::Status status;
        int affected = 0;
        const unsigned type = d->statement->getType(&status);
        if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
            // Opening the cursor alone gives no row, so one fetch is made to find out whether
            // there is any.
            IResultSet *rs = d->statement->openCursor(&status, d->transaction, d->inMeta.get(), d->inBuffer.data(),
                                                      d->outMeta.get(), 0);
            try {
                affected = rs->fetchNext(&status, d->outBuffer.data()) == IStatus::RESULT_OK ? 1 : 0;
            } catch (...) {
                rs->release();
                throw;
            }
            rs->close(&status);
        } else {
            d->statement->execute(&status, d->transaction, d->inMeta.get(), d->inBuffer.data(), d->outMeta.get(),
                                  d->outBuffer.data());
            affected = static_cast<int>(d->statement->getAffectedRecords(&status));
        }
        step = QStringLiteral("commit");
        // If this commit fails, finishTransaction() has already cleared the transaction, and the
        // finish(false) in the handlers below does nothing.
        finish(true);
        return affected;
    } catch (const FbException &e) {
        m_connection.noteFailure(e, d->txGeneration);
        finish(false);
        fb::raise(e, step, m_sql);
    } catch (DatabaseError &e) {
        finish(false);
        e.setContext(step, m_sql);
        throw;
    } catch (...) {
        finish(false);
        throw;
    }
}

// Leaves a cursor standing before the first row; next() must be called before a value is read. A
// transaction started here stays open as long as the cursor and is ended by the last next() or by
// close(). A borrowed one has to outlive the cursor.
void SqlQuery::open(Transaction *transaction)
{
    close();
    qCDebug(lcAccess).noquote() << "open:" << m_sql;
    QString step = QStringLiteral("prepare");
    try {
        // Set before anything can fail, so that the handlers below do not roll back a caller's
        // transaction.
        d->borrowed = transaction != nullptr;
        d->transaction = transaction ? transaction->handle() : m_connection.startTransaction(true);
        d->txGeneration = transaction ? transaction->generation() : m_connection.generation();
        prepare();
        step = QStringLiteral("bind");
        bindInput();
        step = QStringLiteral("open");
        fb::Status status;
        m_cursor = d->statement->openCursor(&status, d->transaction, d->inMeta.get(), d->inBuffer.data(), d->outMeta.get(), 0);
        d->hasRow = false;
    } catch (const FbException &e) {
        m_connection.noteFailure(e, d->txGeneration);
        finishTransaction(false);
        fb::raise(e, step, m_sql);
    } catch (DatabaseError &e) {
        finishTransaction(false);
        e.setContext(step, m_sql);
        throw;
    } catch (...) {
        finishTransaction(false);
        throw;
    }
}

// Fills in the columns without running the statement. The transaction is there only because
// preparing needs one; the statement stays prepared for a following open() or exec(). Does nothing
// when the columns are known or a cursor is open.
void SqlQuery::describe()
{
    if (!m_columns.isEmpty() || isOpen())
        return;
    try {
        d->transaction = m_connection.startTransaction(true);
        prepare();
        finishTransaction(true);
    } catch (const FbException &e) {
        finishTransaction(false);
        fb::raise(e, QStringLiteral("prepare"), m_sql);
    } catch (...) {
        finishTransaction(false);
        throw;
    }
}

// Closes the cursor but leaves the transaction, which the callers end right after it. A failing
// close is not reported; the handle is then just released.
void SqlQuery::releaseCursor()
{
    auto *rs = static_cast<IResultSet *>(m_cursor);
    m_cursor = nullptr;
    d->hasRow = false;
    if (!rs)
        return;
    try {
        fb::Status status;
        rs->close(&status);
    } catch (const FbException &) {
        rs->release();
    }
}

void SqlQuery::dropDeadCursor()
{
    // Made on an attachment that is gone: released without another call to the server.
    auto *rs = static_cast<IResultSet *>(m_cursor);
    m_cursor = nullptr;
    d->hasRow = false;
    if (rs)
        rs->release();
    // A borrowed transaction belongs to its Transaction object and is not released here.
    if (d->transaction && !d->borrowed)
        d->transaction->release();
    d->transaction = nullptr;
    d->borrowed = false;
    d->cursorLost = true;
}

// The cursor belongs to the attachment it was opened on. Opened in generation 3 with the
// connection now at 4, it cannot be read any more.
bool SqlQuery::cursorIsDead() const
{
    return m_cursor && d->txGeneration != m_connection.generation();
}

// Fetches the next row and makes its blobs and dates ready as bytes. At the end of the rows it
// closes the cursor and ends the transaction; further calls return false. After a lost connection
// it throws, and goes on throwing until close() or a new open().
bool SqlQuery::next()
{
    // The rest of the rows cannot be read: saying "no more rows" would cut the list short.
    const auto lostRows = [] {
        return DatabaseError(QStringLiteral("與資料庫的連線曾經中斷，這份清單沒有讀完；請重新整理後再試。"));
    };
    auto *rs = static_cast<IResultSet *>(m_cursor);
    if (!rs) {
        if (d->cursorLost)
            throw lostRows();
        return false;
    }
    if (cursorIsDead()) {
        dropDeadCursor();
        throw lostRows();
    }
    try {
        fb::Status status;
        if (rs->fetchNext(&status, d->outBuffer.data()) != IStatus::RESULT_OK) {
            releaseCursor();
            finishTransaction(true);
            return false;
        }
        // Must come before the loop: isNull() answers true while there is no row, and every blob
        // and date would stay empty.
        d->hasRow = true;
        for (int i = 0; i < m_columns.size(); ++i) {
            const unsigned type = d->outTypes[i];
            if (type == SQL_TYPE_DATE || type == SQL_TYPE_TIME || type == SQL_TIMESTAMP) {
                d->blobs[i] = isNull(i) ? QByteArray() : dateText(type, d->outBuffer.data() + d->outOffsets[i]);
                continue;
            }
            if (type != SQL_BLOB)
                continue;
            d->blobs[i].clear();
            if (isNull(i))
                continue;
            ISC_QUAD id;
            std::memcpy(&id, d->outBuffer.data() + d->outOffsets[i], sizeof id);
            // Read now and not on demand, while the transaction in which the id is valid is
            // certain to be open.
            IBlob *blob = m_connection.attachment()->openBlob(&status, d->transaction, &id, 0, nullptr);
            char chunk[16384];
            unsigned got = 0;
            for (;;) {
                const int rc = blob->getSegment(&status, sizeof chunk, chunk, &got);
                // RESULT_SEGMENT means the segment was longer than the buffer and more of it
                // follows: one of 20000 bytes comes as 16384 and then 3616. Both results carry
                // data; any other ends the blob.
                if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT)
                    d->blobs[i].append(chunk, got);
                else
                    break;
            }
            blob->close(&status);
        }
        return true;
    } catch (const FbException &e) {
        m_connection.noteFailure(e, d->txGeneration);
        // The cursor was alive at the check above, so this is true only if the generation has
        // changed since. Its handles are then released without the server; otherwise the cursor is
        // closed and the transaction rolled back.
        if (cursorIsDead()) {
            dropDeadCursor();
        } else {
            releaseCursor();
            finishTransaction(false);
        }
        fb::raise(e, QStringLiteral("fetch"), m_sql);
    }
}

// Ends the reading at any point, committing a transaction of the query's own, so it can throw when
// that commit fails. It also clears the mark of a lost cursor, after which the query can be used
// again.
void SqlQuery::close()
{
    if (cursorIsDead()) {
        dropDeadCursor();
    } else if (m_cursor) {
        releaseCursor();
        finishTransaction(true);
    }
    d->cursorLost = false;
}

// Case does not matter, and of several columns with the same name the first is found. An unknown
// name gives -1, for which value() returns an empty QVariant, just as for a null.
int SqlQuery::columnIndex(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Also true when no row is current. The column is not checked here or in the typed readers, only
// in value(), so callers must pass an existing index.
bool SqlQuery::isNull(int column) const
{
    if (!d->hasRow)
        return true;
    ISC_SHORT flag;
    std::memcpy(&flag, d->outBuffer.data() + d->outNullOffsets[column], sizeof flag);
    return flag != 0;
}

// The bytes as the server sent them, still in Big5, without a copy. The view points into the row's
// buffers and holds only until the query fetches, runs or is prepared again. Number and boolean
// columns give an empty view.
std::string_view SqlQuery::text(int column) const
{
    if (isNull(column))
        return {};
    const unsigned char *p = d->outBuffer.data() + d->outOffsets[column];
    switch (d->outTypes[column]) {
    case SQL_VARYING: {
        ISC_USHORT len;
        std::memcpy(&len, p, sizeof len);
        return {reinterpret_cast<const char *>(p + sizeof len), len};
    }
    case SQL_TEXT: {
        // A CHAR column arrives padded to its full length: "AB" in CHAR(10) is ten bytes. With
        // trimChar() the blanks are cut, and a value of blanks only becomes empty.
        size_t len = d->outLengths[column];
        if (m_connection.trimChar())
            while (len > 0 && p[len - 1] == ' ')
                --len;
        return {reinterpret_cast<const char *>(p), len};
    }
    case SQL_BLOB:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TIMESTAMP:
        return {d->blobs[column].constData(), static_cast<size_t>(d->blobs[column].size())};
    default:
        return {};
    }
}

// A null reads as 0; ask isNull() to tell them apart. Decimals are cut off toward zero: a stored
// 1299 with scale -2 is 12.99 and gives 12.
qint64 SqlQuery::integer(int column) const
{
    if (isNull(column))
        return 0;
    if (d->outScales[column] < 0)
        return static_cast<qint64>(floating(column));
    return rawInteger(column);
}

// The integer as it lies in the buffer, without its scale: 12.34 in a NUMERIC(9,2) gives 1234.
// Nulls are not checked, so the callers do that first.
qint64 SqlQuery::rawInteger(int column) const
{
    const unsigned char *p = d->outBuffer.data() + d->outOffsets[column];
    switch (d->outTypes[column]) {
    case SQL_LONG: {
        ISC_LONG n;
        std::memcpy(&n, p, sizeof n);
        return n;
    }
    case SQL_INT64: {
        ISC_INT64 n;
        std::memcpy(&n, p, sizeof n);
        return n;
    }
    case SQL_BOOLEAN:
        return *p ? 1 : 0;
    case SQL_DOUBLE:
        return static_cast<qint64>(floating(column));
    default:
        return 0;
    }
}

double SqlQuery::floating(int column) const
{
    if (isNull(column))
        return 0.0;
    if (d->outTypes[column] == SQL_DOUBLE) {
        double x;
        std::memcpy(&x, d->outBuffer.data() + d->outOffsets[column], sizeof x);
        return x;
    }
    if (d->outTypes[column] == SQL_INT64 && d->outScales[column] < 0)
        return scaledToDouble(rawInteger(column), -d->outScales[column]);
    // This does not run in circles: prepare() asks for scaled integers as SQL_INT64, which is
    // handled above, so integer() gets only unscaled columns from here.
    return static_cast<double>(integer(column));
}

// The double nearest to n / 10^decimals: a correctly rounded division while both are exact
// doubles, else the decimal text read back.
double SqlQuery::scaledToDouble(qint64 n, int decimals)
{
    // Each of these powers is an exact double, and so is n below 2^53, so the single division is
    // the only rounding: 1234 with 2 decimals gives the double nearest to 12.34.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                         1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    constexpr qint64 kExact = qint64(1) << 53;
    if (decimals <= 18 && n > -kExact && n < kExact)
        return static_cast<double>(n) / kPowers[decimals];
    const bool negative = n < 0;
    // The lowest 64-bit value has no positive counterpart. Adding 1 before the sign change and
    // again afterwards, as unsigned, gives 9223372036854775808 without an overflow.
    QByteArray digits = QByteArray::number(static_cast<quint64>(negative ? -(n + 1) : n) + (negative ? 1 : 0));
    // Leaves at least one digit before the point: 9007199254740993 with 18 decimals has 16 digits,
    // gets 3 zeros in front and becomes 0.009007199254740993.
    if (digits.size() <= decimals)
        digits.prepend(QByteArray(decimals - digits.size() + 1, '0'));
    digits.insert(digits.size() - decimals, '.');
    if (negative)
        digits.prepend('-');
    double x = 0;
    // from_chars() rounds to the nearest double and ignores the locale, so the point is understood
    // everywhere.
    std::from_chars(digits.constData(), digits.constData() + digits.size(), x);
    return x;
}

// The value in the type its column kind calls for; dates and times come as text. An index out of
// range, a null and the lack of a current row all give an empty QVariant.
QVariant SqlQuery::value(int column) const
{
    if (column < 0 || column >= m_columns.size() || isNull(column))
        return QVariant();
    switch (m_columns[column].kind) {
    case FieldKind::Text: {
        const std::string_view t = text(column);
        if (m_columns[column].binary)
            return QByteArray(t.data(), static_cast<qsizetype>(t.size()));
        return big5::decode(t.data(), static_cast<qsizetype>(t.size()));
    }
    case FieldKind::Integer:
        // The column was requested as a 32-bit integer in prepare(), so nothing is cut.
        return static_cast<qint32>(integer(column));
    case FieldKind::LargeInt:
        return integer(column);
    case FieldKind::Float:
        return floating(column);
    case FieldKind::Boolean:
        return integer(column) != 0;
    }
    return QVariant();
}

QVariant SqlQuery::value(const QString &name) const { return value(columnIndex(name)); }

// The first column of the first row, for a statement that returns rows. No row and a null look the
// same to the caller. The value is a copy taken before close() ends the cursor; further rows are
// not read.
QVariant SqlQuery::scalar()
{
    open();
    QVariant v = next() ? value(0) : QVariant();
    close();
    return v;
}

} // namespace prodmaster::access
