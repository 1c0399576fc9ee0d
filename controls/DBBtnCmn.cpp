/*
 * Holds the hint, name and picture texts for each kind of database button and looks them up by the
 * ordinals of the language and the kind. The ordinals index the tables directly, so both arguments
 * must be declared enum values.
 */
#include "controls/DBBtnCmn.h"

using namespace prodmaster::access;
using namespace prodmaster::widgets;

namespace prodmaster::controls {

// Rows and columns follow the order of the two enums; a kind inserted in the enum needs its entry
// at the same place in each table.
const char *const ButtonHints[DBButtonLanguageCount][DBButtonTypeCount] = {
    // blUSEnglish
    {"", "First", "Prior", "Next", "Last", "New", "New", "Delete", "Edit", "Save", "Cancel", "Refresh"},
    // blHebrew
    {"", "ראשונה", "הקודמת", "הבאה", "האחרונה", "חדשה", "חדשה", "מחיקה", "עריכה", "שמירה", "ביטול", "רענון"},
    // blPortugues
    {"", "Primeiro", "Anterior", "Próximo", "Último", "Insere", "Insere", "Exclui", "Edita", "Salva", "Cancela",
     "Atualiza"},
    // blGerman
    {"", "Anfang", "Zurück", "Vor", "Ende", "Neu", "Neu", "Löschen", "Ändern", "Sichern", "Abbrechen",
     "Aktualisieren"},
    // blSpanish
    {"", "Primero", "Anterior", "Siguiente", "Último", "Insertar", "Insertar", "Borrar", "Editar", "Guardar",
     "Cancelar", "Actualizar"},
};

// Unlike the hints, these tell nbInsert and nbAppend apart.
const char *const ButtonNameSuffixes[DBButtonTypeCount] = {
    "", "First", "Prior", "Next", "Last", "New", "Append", "Delete", "Edit", "Save", "Cancel", "Refresh",
};

// nbInsert and nbAppend share one picture.
const char *const ButtonGlyphNames[DBButtonTypeCount] = {
    "", "FIRST", "PRIOR", "NEXT", "LAST", "INSERT", "INSERT", "DELETE", "EDIT", "POST", "CANCEL", "REFRESH",
};

TDBButtonLanguage DefaultButtonLanguage = TDBButtonLanguage::blUSEnglish;

QString buttonHint(TDBButtonLanguage language, TDBButtonType kind)
{
    return QString::fromUtf8(ButtonHints[static_cast<int>(language)][static_cast<int>(kind)]);
}

QString buttonNameSuffix(TDBButtonType kind) { return QString::fromLatin1(ButtonNameSuffixes[static_cast<int>(kind)]); }

QString buttonGlyphName(TDBButtonType kind) { return QString::fromLatin1(ButtonGlyphNames[static_cast<int>(kind)]); }

// The empty hint matches through the nbCustom entry. Other languages are not searched: "Next" is a
// default in blUSEnglish but not in blGerman.
bool IsDefaultHint(const QString &hint, TDBButtonLanguage language)
{
    for (const char *entry : ButtonHints[static_cast<int>(language)])
        if (hint == QString::fromUtf8(entry))
            return true;
    return false;
}

} // namespace prodmaster::controls
