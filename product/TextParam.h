#pragma once

#include <QString>
#include <QVariant>

namespace prodmaster::product {

// Binds text, giving the empty text rather than null for an empty value.
inline QVariant textParam(const QString &s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

} // namespace prodmaster::product
