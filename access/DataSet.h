#pragma once

#include <QList>
#include <QString>

namespace prodmaster::access {

class DataSource;
class Field;

enum class DataSetState { Inactive, Browse, Edit, Insert, CalcFields };

// What every dataset offers to data sources, data links and data-aware controls: state,
// navigation and editing. ClientDataSet is the program's own; other kinds (a record-level
// engine's cursor) implement the same operations.
class DataSet
{
public:
    DataSet();
    virtual ~DataSet();

    virtual void open() = 0;
    virtual void close() = 0;
    bool active() const { return state() != DataSetState::Inactive; }
    virtual DataSetState state() const = 0;

    virtual void first() = 0;
    virtual void prior() = 0;
    virtual void next() = 0;
    virtual void last() = 0;
    virtual int moveBy(int distance) = 0;
    virtual bool bof() const = 0;
    virtual bool eof() const = 0;
    virtual bool isEmpty() const = 0;
    virtual int recordCount() const = 0;
    virtual int recNo() const = 0; // 1-based position of the current row, 0 when none

    virtual void insert() = 0;
    virtual void append() = 0;
    virtual void edit() = 0;
    virtual void post() = 0;
    virtual void cancel() = 0;
    virtual void deleteRecord() = 0;
    virtual void refresh() = 0;
    virtual bool canModify() const = 0;
    virtual bool modified() const = 0;

    virtual int fieldCount() const { return 0; }
    virtual Field *field(int) const { return nullptr; }
    virtual Field *findField(const QString &) const { return nullptr; }
    // Changes whenever a field is made or dropped and at every open and close: a Field * found
    // while this held a value is still this dataset's while it holds that value. The values are
    // unique across datasets, so a dataset made where another one was starts with a new one.
    quint64 fieldsGeneration() const { return m_fieldsGeneration; }

    // While controls are disabled the data links hear nothing; enabling them again tells
    // them the whole dataset changed.
    void disableControls() { ++m_disableCount; }
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    const QList<DataSource *> &dataSources() const { return m_sources; }

protected:
    // Notifications to every link of every data source bound to this dataset.
    void notifyActiveChanged();
    void notifyEditingChanged();
    void notifyDataSetChanged();
    void notifyRecordChanged(Field *field);
    void notifyLayoutChanged();
    // Asks the links to write their controls' pending text into the fields.
    void notifyUpdateData();
    // A field was made or dropped, or the dataset opened or closed.
    void fieldsChanged();

private:
    friend class DataSource;
    QList<DataSource *> m_sources;
    int m_disableCount = 0;
    quint64 m_fieldsGeneration;
};

} // namespace prodmaster::access
