#include "search/TSearchEdit.h"

#include "access/FieldDataLink.h"
#include "widgets/Guard.h"

using namespace prodmaster::access;
using namespace prodmaster::widgets;

namespace prodmaster::search {

TCustomSearchEdit::TCustomSearchEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_link(std::make_unique<FieldDataLink>())
{
    m_link->onDataChange = [this] { showFieldValue(); };
    connect(this, &QLineEdit::textChanged, this, &TCustomSearchEdit::searchFor);
}

TCustomSearchEdit::~TCustomSearchEdit()
{
    // Leaving the data source notifies the link; the edit must not hear it half destroyed.
    m_link->onDataChange = nullptr;
    m_link.reset();
}

DataSource *TCustomSearchEdit::dataSource() const { return m_link->dataSource(); }
void TCustomSearchEdit::setDataSource(DataSource *source) { m_link->setDataSource(source); }
QString TCustomSearchEdit::dataField() const { return m_link->fieldName(); }
void TCustomSearchEdit::setDataField(const QString &name) { m_link->setFieldName(name); }

void TCustomSearchEdit::searchFor(const QString &text)
{
    // Only the user's own typing searches; text shown for a new record must not move it again.
    if (!hasFocus())
        return;
    auto *dataSet = dynamic_cast<ClientDataSet *>(m_link->dataSet());
    if (!dataSet || m_link->fieldName().isEmpty())
        return;
    runGuarded([&] { dataSet->locate(m_link->fieldName(), text, m_options); });
}

void TCustomSearchEdit::showFieldValue()
{
    const Field *field = m_link->field();
    if (!field) {
        setText(QString());
        return;
    }
    // While the user types, the record just located must not overwrite the typed text.
    if (hasFocus())
        return;
    setText(m_link->canModify() ? field->asString() : field->displayText());
    selectAll();
}

} // namespace prodmaster::search
