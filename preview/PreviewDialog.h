#pragma once

#include <QString>

class QWidget;

namespace prodmaster::preview {

class CatalogueReport;

// Reads the hand-off in the folder the program and this library agree on, lays the catalogue
// out (with a progress box a user may cancel) and shows it in a modal print preview with zoom,
// print and PDF export. Returns when the preview is closed. Throws DatabaseError on a missing
// or damaged hand-off file or template.
void showCataloguePreview(const QString &programFolder, QWidget *parent = nullptr);

// The preview of a report already laid out; returns when it is closed.
void showReportPreview(const CatalogueReport &report, QWidget *parent = nullptr);

} // namespace prodmaster::preview
