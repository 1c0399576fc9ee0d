#pragma once

#include "access/DataSet.h"

namespace prodmaster::access {

class DataLink;

// Connects data links (controls) to a dataset; a source can be pointed at another dataset.
class DataSource
{
public:
    explicit DataSource(DataSet *dataSet = nullptr);
    ~DataSource();
    DataSource(const DataSource &) = delete;
    DataSource &operator=(const DataSource &) = delete;

    DataSet *dataSet() const { return m_dataSet; }
    void setDataSet(DataSet *dataSet);
    DataSetState state() const { return m_dataSet ? m_dataSet->state() : DataSetState::Inactive; }

    const QList<DataLink *> &links() const { return m_links; }

private:
    friend class DataLink;
    friend class DataSet;
    DataSet *m_dataSet = nullptr; // not owned; may be null or re-pointed; the dataset detaches itself when it goes
    QList<DataLink *> m_links;
};

// A control's view of a data source; override the notifications it cares about.
class DataLink
{
public:
    DataLink() = default;
    virtual ~DataLink();
    DataLink(const DataLink &) = delete;
    DataLink &operator=(const DataLink &) = delete;

    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *source);
    DataSet *dataSet() const { return m_source ? m_source->dataSet() : nullptr; }
    bool active() const { return dataSet() && dataSet()->active(); }
    bool editing() const
    {
        const DataSetState s = m_source ? m_source->state() : DataSetState::Inactive;
        return s == DataSetState::Edit || s == DataSetState::Insert;
    }

    // The row of this link's window at which the current record is shown (0 = top).
    virtual int activeRecordInWindow() const { return 0; }

    virtual void activeChanged() {}
    virtual void editingChanged() {}
    virtual void dataSetChanged() {}
    virtual void recordChanged(Field *) {}
    virtual void layoutChanged() { dataSetChanged(); }
    virtual void updateData() {}

private:
    friend class DataSource;
    DataSource *m_source = nullptr; // not owned; may be null or re-pointed; the source detaches its links when it goes
};

} // namespace prodmaster::access
