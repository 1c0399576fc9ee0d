#pragma once

namespace prodmaster::widgets {

// Qt's own texts (the buttons of a message box, the edit menu of a text box, the tools of the
// print preview) in Traditional Chinese, whatever the desk's language, as every other caption
// of the program. Call once the application object exists. False when the translation files
// are not installed (package qt6-translations-l10n): those texts then stay in English.
bool installChineseQtTexts();

} // namespace prodmaster::widgets
