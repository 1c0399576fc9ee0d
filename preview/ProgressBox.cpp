/*
 * Feeds a delayed progress box from a long run's counts, from construction until finish() or
 * destruction, whichever comes first.
 */
#include "preview/ProgressBox.h"

namespace prodmaster::preview {

namespace {

int showDelay = 500;

} // namespace

void ProgressBox::setShowDelay(int milliseconds) { showDelay = milliseconds; }

ProgressBox::ProgressBox(QWidget *parent)
    : m_progress(parent, {QStringLiteral("ReportProgress"), QStringLiteral("商品目錄"), true, Qt::ApplicationModal},
                 showDelay)
{
    m_progress.begin();
}

ProgressBox::~ProgressBox() { finish(); }

void ProgressBox::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_progress.end();
}

CatalogueReport::Progress ProgressBox::callback(const QString &format)
{
    // The callback keeps this object's address, so it must not outlive it; after finish() it only
    // reports the cancel state and steps nothing.
    return [this, format](int done, int total) {
        if (m_finished)
            return !m_progress.canceled();
        return m_progress.step(done, total, [&] { return total > 0 ? format.arg(done).arg(total) : format.arg(done); });
    };
}

} // namespace prodmaster::preview
