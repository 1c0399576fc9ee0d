#pragma once

#include "access/DataSource.h"
#include "widgets/Dialogs.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <initializer_list>

class QObject;

namespace prodmaster::controls {

// What the data-aware speed button shares with anything that names its kinds: kinds, hint
// languages, disable reasons, event signatures, the per-kind tables and its data link.

enum class TDBButtonType : quint8 {
    nbCustom, nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbAppend, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh
};
inline constexpr int DBButtonTypeCount = 12;

enum class TDBButtonLanguage : quint8 { blUSEnglish, blHebrew, blPortugues, blGerman, blSpanish };
inline constexpr int DBButtonLanguageCount = 5;

enum class TDBBDisableReason : quint8 { drBOF, drEOF, drReadonly, drNotEditing, drEditing, drEmpty };

// A set of disable reasons in one byte, bit n for the reason of ordinal n.
class TDBBDisableReasons
{
public:
    constexpr TDBBDisableReasons() = default;
    constexpr TDBBDisableReasons(std::initializer_list<TDBBDisableReason> reasons)
    {
        for (TDBBDisableReason r : reasons)
            m_bits |= bit(r);
    }
    static constexpr TDBBDisableReasons fromByte(quint8 bits)
    {
        TDBBDisableReasons s;
        s.m_bits = bits & 0x3F;
        return s;
    }

    constexpr quint8 toByte() const { return m_bits; }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr bool contains(TDBBDisableReason r) const { return (m_bits & bit(r)) != 0; }
    constexpr bool intersects(TDBBDisableReasons other) const { return (m_bits & other.m_bits) != 0; }
    constexpr TDBBDisableReasons &operator|=(TDBBDisableReason r)
    {
        m_bits |= bit(r);
        return *this;
    }
    constexpr TDBBDisableReasons &operator-=(TDBBDisableReason r)
    {
        m_bits &= static_cast<quint8>(~bit(r));
        return *this;
    }
    friend constexpr bool operator==(TDBBDisableReasons, TDBBDisableReasons) = default;

private:
    static constexpr quint8 bit(TDBBDisableReason r) { return static_cast<quint8>(1u << static_cast<unsigned>(r)); }
    quint8 m_bits = 0;
};

// Event signatures; everything after the sender is passed by reference so that the handler can
// change it.
using TGetQuestionEvent =
    std::function<void(QObject *sender, QString &question, widgets::Dialogs::Buttons &buttons, int &helpCtx)>;
using TBeforeActionEvent = std::function<void(QObject *sender, bool &actionIsDone)>;
using TAfterActionEvent = std::function<void(QObject *sender, bool &error)>;
using TNotifyEvent = std::function<void(QObject *sender)>;

// Per-kind tables, indexed by the ordinal of TDBButtonType (hints first by language).
extern const char *const ButtonHints[DBButtonLanguageCount][DBButtonTypeCount]; // UTF-8
extern const char *const ButtonNameSuffixes[DBButtonTypeCount];
extern const char *const ButtonGlyphNames[DBButtonTypeCount];

QString buttonHint(TDBButtonLanguage language, TDBButtonType kind);
QString buttonNameSuffix(TDBButtonType kind);
QString buttonGlyphName(TDBButtonType kind);

// True when the hint is exactly one of the language's default hints, the empty one included.
bool IsDefaultHint(const QString &hint, TDBButtonLanguage language);

// The language a new button starts in; every change of a button's language sets it.
extern TDBButtonLanguage DefaultButtonLanguage;

// The link through which a button hears about its dataset. Each notification only calls its
// handler, when one is set.
class TDBBtnDataLink : public access::DataLink
{
public:
    std::function<void()> OnEditingChanged;
    std::function<void()> OnDataSetChanged;
    std::function<void()> OnActiveChanged;

    void activeChanged() override
    {
        if (OnActiveChanged)
            OnActiveChanged();
    }
    void dataSetChanged() override
    {
        if (OnDataSetChanged)
            OnDataSetChanged();
    }
    void editingChanged() override
    {
        if (OnEditingChanged)
            OnEditingChanged();
    }
};

} // namespace prodmaster::controls
