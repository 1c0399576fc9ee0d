#pragma once

#include "widgets/DelayedProgress.h"

#include <QElapsedTimer>

class QWidget;

namespace prodmaster::access { class ClientDataSet; }

namespace prodmaster::widgets {

// Keeps a window alive through a long fetch of its dataset (a sort or Ctrl+End on a category
// of 100,000 products, a locate beyond the rows on hand): once the fetch has taken longer than
// half a second it shows the rows read so far with a Cancel, and the window goes on painting.
// A cancel leaves the dataset as it was and ends the action silently.
class FetchProgress
{
public:
    // The dataset and the window must outlive this object.
    FetchProgress(access::ClientDataSet &dataSet, QWidget &window);
    ~FetchProgress();
    FetchProgress(const FetchProgress &) = delete;
    FetchProgress &operator=(const FetchProgress &) = delete;

    // How long a fetch runs before the progress shows (tests set 0).
    static void setShowDelay(int milliseconds);

private:
    bool step(int rowsRead, bool finished);

    access::ClientDataSet &m_dataSet;
    DelayedProgress m_progress;
    QElapsedTimer m_finished; // since the last fetch or sort ended
};

} // namespace prodmaster::widgets
