/*
 * Passes a dataset's changes on to the data links of its bound sources, and stamps the dataset
 * with a process-wide unique number that dates the Field pointers taken from it. The notifications
 * share one walk over sources and links and stay silent while the disable count is above zero.
 */
#include "access/DataSet.h"
#include "access/DataSource.h"

#include <atomic>

namespace prodmaster::access {

namespace {
// The atomic increment gives two threads different numbers; the first one handed out is 1.
quint64 nextFieldsGeneration()
{
    static std::atomic<quint64> last{0};
    return ++last;
}
} // namespace

DataSet::DataSet() : m_fieldsGeneration(nextFieldsGeneration()) {}

DataSet::~DataSet()
{
    // Sources may outlive the dataset, so their back pointers are cleared.
    for (DataSource *s : std::as_const(m_sources))
        s->m_dataSet = nullptr;
}

void DataSet::enableControls()
{
    // Calls nest: after two disables the first enable only lowers 2 to 1, and the second notifies.
    // A surplus enable does nothing.
    if (m_disableCount > 0 && --m_disableCount == 0)
        notifyDataSetChanged();
}

namespace {
template <typename F>
void forEachLink(const QList<DataSource *> &sources, F f)
{
    // Copies: a notification may bind or unbind links.
    const QList<DataSource *> s = sources;
    for (DataSource *source : s) {
        const QList<DataLink *> links = source->links();
        for (DataLink *link : links)
            f(link);
    }
}
} // namespace

void DataSet::notifyActiveChanged()
{
    if (!controlsDisabled())
        forEachLink(m_sources, [](DataLink *l) { l->activeChanged(); });
}

void DataSet::notifyEditingChanged()
{
    if (!controlsDisabled())
        forEachLink(m_sources, [](DataLink *l) { l->editingChanged(); });
}

void DataSet::notifyDataSetChanged()
{
    if (!controlsDisabled())
        forEachLink(m_sources, [](DataLink *l) { l->dataSetChanged(); });
}

void DataSet::notifyRecordChanged(Field *field)
{
    if (!controlsDisabled())
        forEachLink(m_sources, [field](DataLink *l) { l->recordChanged(field); });
}

void DataSet::notifyLayoutChanged()
{
    if (!controlsDisabled())
        forEachLink(m_sources, [](DataLink *l) { l->layoutChanged(); });
}

void DataSet::fieldsChanged() { m_fieldsGeneration = nextFieldsGeneration(); }

// Ignores the disable count, so pending text is collected even while controls are disabled.
void DataSet::notifyUpdateData()
{
    forEachLink(m_sources, [](DataLink *l) { l->updateData(); });
}

} // namespace prodmaster::access
