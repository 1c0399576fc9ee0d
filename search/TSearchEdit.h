#pragma once

#include "access/ClientDataSet.h"

#include <QLineEdit>

#include <memory>

namespace prodmaster::access {
class DataSource;
class FieldDataLink;
}

namespace prodmaster::search {

// An edit bound to one field of a dataset: typing in it moves the dataset to the first record
// whose field matches the text; while the user is elsewhere it shows that field's value.
class TCustomSearchEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TCustomSearchEdit(QWidget *parent = nullptr);
    ~TCustomSearchEdit() override;

    access::DataSource *dataSource() const;
    void setDataSource(access::DataSource *source);
    QString dataField() const;
    void setDataField(const QString &name); // an empty name unbinds the field

protected:
    access::LocateOptions searchOptions() const { return m_options; }
    void setSearchOptions(access::LocateOptions options) { m_options = options; }

private:
    void searchFor(const QString &text);
    void showFieldValue();

    std::unique_ptr<access::FieldDataLink> m_link;
    access::LocateOptions m_options = access::LocateCaseInsensitive | access::LocatePartialKey;
};

// The search edit with its match options open to the caller.
class TSearchEdit : public TCustomSearchEdit
{
    Q_OBJECT
public:
    using TCustomSearchEdit::TCustomSearchEdit;
    using TCustomSearchEdit::searchOptions;
    using TCustomSearchEdit::setSearchOptions;
};

} // namespace prodmaster::search
