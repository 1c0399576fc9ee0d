#pragma once

#include "preview/CatalogueReport.h"

#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;

namespace prodmaster::preview {

// The count done of a long run (the layout, printing, an export) with "取消": it shows once the
// run takes a moment and ends for good when the run ends. A QProgressDialog that is merely
// hidden or reset shows itself again from its own timer (over the message that follows the
// run), so the box is deleted at finish() or with this object, never kept hidden.
class ProgressBox
{
public:
    ProgressBox(const QString &label, QWidget *parent);
    ~ProgressBox();
    ProgressBox(const ProgressBox &) = delete;
    ProgressBox &operator=(const ProgressBox &) = delete;

    // The report's progress callback; `format` takes the count done (%1) and the total (%2).
    CatalogueReport::Progress callback(const QString &format);
    void finish();

    // How long a run goes before its box shows (tests set 0 to see it at once).
    static void setShowDelay(int milliseconds);

private:
    QPointer<QProgressDialog> m_box; // a child of the parent until finish()
};

} // namespace prodmaster::preview
