#pragma once

#include "ClientDataSet.h"

#include <QLineEdit>

#include <memory>

class DataSource;
class FieldDataLink;

// An edit bound to one field of a dataset: typing in it moves the dataset to the first record
// whose field matches the text; while the user is elsewhere it shows that field's value.
class TCustomSearchEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TCustomSearchEdit(QWidget *parent = nullptr);
    ~TCustomSearchEdit() override;

    DataSource *dataSource() const;
    void setDataSource(DataSource *source);
    QString dataField() const;
    void setDataField(const QString &name); // an empty name unbinds the field

protected:
    LocateOptions searchOptions() const { return m_options; }
    void setSearchOptions(LocateOptions options) { m_options = options; }

private:
    void searchFor(const QString &text);
    void showFieldValue();

    std::unique_ptr<FieldDataLink> m_link;
    LocateOptions m_options = LocateCaseInsensitive | LocatePartialKey;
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
