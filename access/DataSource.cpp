/*
 * Keeps the pointers among datasets, sources and links matched in both directions: each setter
 * leaves the old partner's list, joins the new one's, then notifies.
 */
#include "access/DataSource.h"

namespace prodmaster::access {

DataSource::DataSource(DataSet *dataSet) { setDataSet(dataSet); }

DataSource::~DataSource()
{
    setDataSet(nullptr);
    for (DataLink *l : std::as_const(m_links))
        l->m_source = nullptr;
}

void DataSource::setDataSet(DataSet *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->m_sources.removeAll(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->m_sources.append(this);
    // The loop runs over a copy, since an activeChanged override may attach or detach links and so
    // alter m_links.
    const QList<DataLink *> links = m_links;
    for (DataLink *l : links)
        l->activeChanged();
}

DataLink::~DataLink() { setDataSource(nullptr); }

void DataLink::setDataSource(DataSource *source)
{
    if (source == m_source)
        return;
    if (m_source)
        m_source->m_links.removeAll(this);
    m_source = source;
    if (m_source)
        m_source->m_links.append(this);
    activeChanged();
}

} // namespace prodmaster::access
