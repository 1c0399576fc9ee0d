#include "widgets/FetchProgress.h"
#include "access/ClientDataSet.h"

using namespace prodmaster::access;

namespace prodmaster::widgets {

namespace {

int showDelay = 500;
// A step that begins this soon after the last one ended belongs to the same action: what ran
// between them (moving a million fetched rows into place, the next step's set-up) ran without
// the window's events, so the pace goes on rather than starting afresh.
constexpr int kSameActionMs = 1000;

} // namespace

void FetchProgress::setShowDelay(int milliseconds) { showDelay = milliseconds; }

FetchProgress::FetchProgress(ClientDataSet &dataSet, QWidget &window)
    : m_dataSet(dataSet), m_progress(&window, {QStringLiteral("FetchProgress"), QStringLiteral("讀取資料")}, showDelay)
{
    m_dataSet.OnFetchProgress = [this](int rowsRead, bool finished) { return step(rowsRead, finished); };
}

FetchProgress::~FetchProgress() { m_dataSet.OnFetchProgress = nullptr; }

bool FetchProgress::step(int rowsRead, bool finished)
{
    if (finished) {
        m_progress.end();
        m_finished.start();
        return true;
    }
    if (!m_progress.running()) {
        // One action often runs several long steps in a row (the rest of the rows, then their
        // sort): the window paints on at the same pace through all of them.
        m_progress.begin(m_finished.isValid() && m_finished.elapsed() < kSameActionMs);
    }
    // The count of rows to come is not known: a busy bar.
    return m_progress.step(rowsRead, 0,
                           [rowsRead] { return QStringLiteral("正在讀取資料，已讀取 %L1 筆…").arg(rowsRead); });
}

} // namespace prodmaster::widgets
