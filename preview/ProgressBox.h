#pragma once

#include "preview/CatalogueReport.h"
#include "widgets/DelayedProgress.h"

#include <QString>

class QWidget;

namespace prodmaster::preview {

// The count done of a long run (the layout, printing, an export) with "取消": the program's
// delayed box (widgets::DelayedProgress), application-modal, ended for good at finish() or with
// this object.
class ProgressBox
{
public:
    // The parent may be null (a box of its own); else it must outlive this object.
    explicit ProgressBox(QWidget *parent);
    ~ProgressBox();
    ProgressBox(const ProgressBox &) = delete;
    ProgressBox &operator=(const ProgressBox &) = delete;

    // The report's progress callback; `format` takes the count done (%1) and the total (%2).
    CatalogueReport::Progress callback(const QString &format);
    void finish();

    // How long a run goes before its box shows (tests set 0 to see it at once).
    static void setShowDelay(int milliseconds);

private:
    widgets::DelayedProgress m_progress;
    bool m_finished = false;
};

} // namespace prodmaster::preview
