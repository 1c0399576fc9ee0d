/*
 * Drives a modal QProgressDialog for a long run: callback() returns a function that updates the
 * box, processes events and answers whether to go on.
 */
#include "preview/ProgressBox.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace prodmaster::preview {

namespace {

int showDelay = 400;

} // namespace

void ProgressBox::setShowDelay(int milliseconds) { showDelay = milliseconds; }

ProgressBox::ProgressBox(const QString &label, QWidget *parent)
    : m_box(new QProgressDialog(label, QStringLiteral("取消"), 0, 0, parent))
{
    m_box->setObjectName(QStringLiteral("ReportProgress"));
    m_box->setWindowTitle(QStringLiteral("商品目錄"));
    m_box->setWindowModality(Qt::ApplicationModal);
    m_box->setMinimumDuration(showDelay);
    m_box->setAutoClose(false);
    m_box->setAutoReset(false);
}

ProgressBox::~ProgressBox() { finish(); }

// The QPointer becomes null on deletion, so the destructor may follow an earlier finish().
void ProgressBox::finish() { delete m_box; }

CatalogueReport::Progress ProgressBox::callback(const QString &format)
{
    return [this, format](int done, int total) {
        if (!m_box)
            return true;
        if (m_box->maximum() != total)
            m_box->setMaximum(total);
        m_box->setValue(total > 0 ? done : 0);
        m_box->setLabelText(total > 0 ? format.arg(done).arg(total) : format.arg(done));
        QCoreApplication::processEvents();
        // Processing events can delete the box, so the pointer is tested again; false asks the run
        // to stop.
        return !(m_box && m_box->wasCanceled());
    };
}

} // namespace prodmaster::preview
