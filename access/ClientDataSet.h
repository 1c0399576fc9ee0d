#pragma once

#include "access/DatabaseError.h"
#include "access/DataSet.h"
#include "access/Field.h"

#include <QFlags>
#include <QHash>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace prodmaster::access {

class DataSetProvider;
class RowOrder;
class SqlQuery;
namespace rowcodec { class Writer; }

struct IndexDef
{
    QString name;
    QStringList fields;     // "A;B" split
    QStringList descFields; // a subset of fields sorted descending
};

enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };

enum LocateOption { LocateCaseInsensitive = 1, LocatePartialKey = 2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(LocateOptions)

// The client dataset: rows fetched from a provider in packets (or built in memory),
// persistent, calculated and aggregate fields, states and events, a change log applied
// through the provider, local order and locate, save and load.
class ClientDataSet : public DataSet
{
public:
    using Event = std::function<void(ClientDataSet &)>;
    using Bookmark = quint64;

    explicit ClientDataSet(QString name = QString());
    ~ClientDataSet() override;

    const QString &name() const { return m_name; }

    // ---- fields
    Field *addField(const QString &name, FieldKind kind, int size = 0, const QString &label = QString(),
                    bool required = false);
    Field *addCalculatedField(const QString &name, FieldKind kind, int size = 0, const QString &label = QString());
    void clearFields();
    int fieldCount() const override { return static_cast<int>(m_fields.size()); }
    Field *field(int i) const override { return m_fields[static_cast<size_t>(i)].get(); }
    Field *findField(const QString &name) const override;
    Field *fieldByName(const QString &name) const; // throws "Field '%s' not found"
    // A Field * from these is owned by the dataset; a dynamic one (no persistent fields were
    // added) dies at close(), so it is never kept across a close and an open.

    // Aggregates over all rows on hand, such as "SUM(DE_QTY*DE_COST/DIV_C)".
    void addAggregate(const QString &name, const QString &expression, const QString &displayFormat = QString());
    QVariant aggregateValue(const QString &name) const;
    QString aggregateText(const QString &name) const;

    // ---- source
    void setProvider(DataSetProvider *provider) { m_provider = provider; }
    DataSetProvider *provider() const { return m_provider; }
    QString commandText; // replaces the provider's statement when not empty
    void setParam(const QString &name, const QVariant &value) { m_params.insert(name.toUpper(), value); }
    QVariant param(const QString &name) const { return m_params.value(name.toUpper()); }
    void clearParams() { m_params.clear(); }
    int packetRecords = -1; // rows fetched on open and on demand; -1 = all
    bool readOnly = false;

    // An empty dataset of the persistent fields, with no provider.
    void createDataSet();

    // ---- DataSet
    void open() override;
    void close() override;
    DataSetState state() const override { return m_state; }
    void first() override;
    void prior() override;
    void next() override;
    void last() override;
    int moveBy(int distance) override;
    bool bof() const override { return m_bof; }
    bool eof() const override { return m_eof; }
    bool isEmpty() const override { return m_rows.empty(); }
    int recordCount() const override { return static_cast<int>(m_rows.size()); }
    int recNo() const override;
    void insert() override;
    void append() override;
    void edit() override;
    void post() override;
    void cancel() override;
    void deleteRecord() override;
    void refresh() override;
    bool canModify() const override { return !readOnly; }
    bool modified() const override { return m_modified; }

    // In edit or insert: post when modified, else cancel.
    void checkBrowseMode();

    // ---- packets
    bool allFetched() const { return m_allFetched; }
    // While rows are being fetched (a progress handler may run the event loop meanwhile).
    bool fetching() const { return m_fetching; }
    // All the rows the statement gives. With OnFetchProgress set, the rows are read aside and
    // a cancel leaves the dataset as it was, ending the call (and what called it) with Abort.
    void fetchAll();
    // Makes rows up to index `row` available when the source has them; false when it has not.
    bool fetchTo(int row);

    // ---- rows without moving (grids)
    int currentIndex() const { return m_cur; }
    // Not const: a calculated field runs OnCalcFields, which puts the dataset in CalcFields
    // state on that row for the time of the call.
    QVariant valueAt(int row, int field);
    QString displayTextAt(int row, int field);
    void moveTo(int row); // a move with its scroll events and the browse-mode check
    Bookmark bookmark() const;
    bool bookmarkValid(Bookmark b) const;
    bool gotoBookmark(Bookmark b);
    int indexOfBookmark(Bookmark b) const;
    Bookmark bookmarkAt(int row) const;

    // Moves whenever rows come or go or change their order (never for a move of the current
    // row, nor for a row's values): while it stands, the bookmarks in order are those read
    // before. Unique among all datasets of the program.
    quint64 rowsVersion() const { return m_rows.version(); }

    // ---- change log
    // Counted again only after rows or their pending changes changed.
    int changeCount() const;
    // Sends the changes through the provider. maxErrors 0: all in one transaction, stopping
    // at the first error (which goes on to the caller) and leaving the log as it was; returns
    // 0. Otherwise (-1) each change is written on its own: an applied change
    // leaves the log, a refused one stays in it with the user's values and is listed in
    // applyErrors(); returns the number of refusals.
    int applyUpdates(int maxErrors);
    struct ApplyError
    {
        Bookmark row;    // the refused row (gone from the rows for a deletion)
        UpdateStatus status;
        DatabaseError error;
    };
    const QList<ApplyError> &applyErrors() const { return m_applyErrors; }
    // Set when every post is applied at once: a pending change is then one the database
    // refused and the user kept, and grids mark it.
    bool pendingAreRefusals = false;
    void cancelUpdates();
    void mergeChangeLog();
    // The current row's pending change.
    UpdateStatus updateStatus() const;
    // The pending change of the row at `row` (its change as posted, not an open edit).
    UpdateStatus updateStatusAt(int row) const;
    // The last refusal of the row at `row` in applyErrors(), or nullptr.
    const ApplyError *applyErrorAt(int row) const;
    // Undoes the current row's pending change: a changed row gets its values as read back, a
    // new one goes away.
    void revertRecord();
    // Forgets the logged deletions (rows the program has already deleted from the table
    // itself), leaving every other pending change as it is.
    void forgetDeletions();

    // ---- order and locate
    QString indexFieldNames() const { return m_indexFieldNames; }
    void setIndexFieldNames(const QString &names);
    QString indexName() const { return m_indexName; }
    void setIndexName(const QString &name);
    QList<IndexDef> &indexDefs() { return m_indexDefs; }
    const QList<IndexDef> &indexDefs() const { return m_indexDefs; }
    bool locate(const QString &fields, const QVariantList &values, LocateOptions options = {});
    bool locate(const QString &field, const QVariant &value, LocateOptions options = {})
    {
        return locate(field, QVariantList{value}, options);
    }

    // ---- files
    void saveToFile(const QString &path); // fetches every row first
    void loadFromFile(const QString &path);

    // ---- events
    Event BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    Event BeforeInsert, AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost;
    Event BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    Event BeforeRefresh, AfterRefresh, OnNewRecord, OnCalcFields;
    // Called every few hundred rows while fetchAll() reads (with the rows read so far and
    // finished false; returning false cancels), and once at its end, cancelled or not
    // (finished true; the answer is ignored). A sort, Ctrl+End, a locate beyond the rows on
    // hand and an insert at the end all fetch through it.
    std::function<bool(int rowsRead, bool finished)> OnFetchProgress;

private:
    friend class Field;
    struct Row;
    struct Aggregate;
    using RowPtr = std::unique_ptr<Row>;

    // The rows in their order. Anything that adds, removes or reorders them goes through
    // change() (or the calls made of it), which moves the version: nothing else can.
    template <class R>
    class RowStore
    {
    public:
        using Ptr = std::unique_ptr<R>;
        RowStore() : m_version(nextRowsVersion()) {}
        size_t size() const { return m_rows.size(); }
        bool empty() const { return m_rows.empty(); }
        size_t capacity() const { return m_rows.capacity(); }
        const Ptr &operator[](size_t i) const { return m_rows[i]; }
        auto begin() const { return m_rows.cbegin(); }
        auto end() const { return m_rows.cend(); }
        quint64 version() const { return m_version; }

        std::vector<Ptr> &change()
        {
            m_version = nextRowsVersion();
            return m_rows;
        }
        void push_back(Ptr row) { change().push_back(std::move(row)); }
        void insert(size_t at, Ptr row) { change().insert(change().begin() + std::ptrdiff_t(at), std::move(row)); }
        void erase(size_t at) { change().erase(m_rows.begin() + std::ptrdiff_t(at)); }
        Ptr take(size_t at)
        {
            Ptr row = std::move(change()[at]);
            m_rows.erase(m_rows.begin() + std::ptrdiff_t(at));
            return row;
        }
        void clear() { change().clear(); }
        RowStore &operator=(std::vector<Ptr> &&rows)
        {
            change() = std::move(rows);
            return *this;
        }

    private:
        std::vector<Ptr> m_rows;
        quint64 m_version;
    };
    static quint64 nextRowsVersion();

    QVariant fieldValue(const Field &f); // not const: may calculate (see valueAt)
    QVariant oldFieldValue(const Field &f) const;
    void setFieldValue(Field &f, const QVariant &value);
    // A value as the row stores it: Big5 bytes cut at the width, qint32 or double; throws
    // on text that Big5 cannot hold or on a number that does not parse.
    QVariant toStored(const Field &f, const QVariant &value) const;
    QVariant storedToPublic(const Field &f, const QVariant &stored) const;
    QVariant decodeStored(const Row &row, const Field &f) const;
    QByteArray encodeBuffer() const;
    void loadBuffer(const Row &row);
    void calculate(int rowIndex);     // fills m_calcValues for that row; never throws
    void runCalcFields(int rowIndex); // the same, letting OnCalcFields' exception through

    void checkActive() const;
    void fire(const Event &e)
    {
        if (e)
            e(*this);
    }
    void finishOpen();
    RowPtr readRow(SqlQuery &cursor, rowcodec::Writer &w);
    int fetchPacket(int count);
    void readAhead();
    void dropHeldRows();
    int indexOfRow(const Row *row) const;
    void beginInsert(bool atEnd);
    void endEdit(); // leaves edit or insert without events
    void setOrder(std::vector<std::pair<int, bool>> order);
    RowOrder rowOrder() const; // the order in force, for comparing rows
    // Moves the row at `at` to its place in the order in force and makes it current.
    void placeInOrder(int at);
    // Yielding: through OnFetchProgress between steps (a cancel aborts with the rows unmoved).
    void sortRows(bool yielding = false);               // into the order of rowOrder()
    const Field *orderField(const QString &name) const; // a field rows can be sorted by
    void markAggregatesDirty() { m_aggregatesDirty = true; }
    void recomputeAggregates() const;
    Field *appendField(const QString &name, FieldKind kind, int size, const QString &label, bool calculated);

    QString m_name;
    std::vector<std::unique_ptr<Field>> m_fields;
    int m_storedCount = 0;
    int m_calcCount = 0;
    bool m_dynamicFields = false; // made from the statement's columns; dropped on close
    std::vector<int> m_columnMap; // stored column -> cursor column

    DataSetProvider *m_provider = nullptr; // not owned; may be null or re-pointed; must outlive the open
    QHash<QString, QVariant> m_params;
    bool m_fromProvider = false;

    DataSetState m_state = DataSetState::Inactive;
    RowStore<Row> m_rows;
    std::vector<RowPtr> m_deleted;
    // changeCount()'s count of the rows with a pending change, and when it was counted.
    mutable int m_pendingRows = 0;
    mutable quint64 m_pendingRowsVersion = 0;
    mutable quint64 m_pendingStatusChanges = 0;
    int m_cur = -1;
    bool m_bof = true;
    bool m_eof = true;
    bool m_allFetched = true;
    bool m_fetching = false;
    // Rows read ahead by a cancelled fetchAll(), from m_heldNext on: the next fetch takes them
    // before the cursor. m_cursorDone: the cursor has given its last row to them.
    std::vector<RowPtr> m_heldRows;
    size_t m_heldNext = 0;
    bool m_cursorDone = false;
    quint64 m_openGeneration = 0; // changes whenever the rows are dropped (close, refresh)
    bool m_modified = false;
    quint64 m_nextSeq = 1;
    quint64 m_nextChange = 1;

    std::vector<QVariant> m_buffer; // stored values of the record being edited
    // Not owned: rows of m_rows. The row being edited (null outside edit and insert), and the
    // row current before an insert.
    Row *m_editRow = nullptr;
    const Row *m_insertReturn = nullptr;

    const Field *m_validating = nullptr; // not owned: one of m_fields, set only while its check runs
    QVariant m_proposed;
    int m_calcRow = -1;
    std::vector<QVariant> m_calcValues;

    QString m_indexFieldNames;
    QString m_indexName;
    QList<IndexDef> m_indexDefs;
    std::vector<std::pair<int, bool>> m_order; // field index, descending

    QList<ApplyError> m_applyErrors;

    std::vector<std::unique_ptr<Aggregate>> m_aggregates;
    mutable bool m_aggregatesDirty = true;
};

} // namespace prodmaster::access
