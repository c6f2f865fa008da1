/*
 * Converts between Qt key sequences and the integer TShortCut encoding, and keeps a held key from
 * choosing a menu item more than once. ShortCutOf and KeySequenceOf go through virtualKeyOf and
 * qtKeyOf, which must stay inverse over the keys they list; any other key becomes 0, which both
 * directions read as no shortcut. IgnoreKeyRepeats makes one RepeatGuard on first use and
 * registers items with it; the guard then sees every key release and shortcut override in the
 * program.
 */
#include "platform/menu.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QList>
#include <QPointer>

namespace {

// Stripped by KeySequenceOf before the key lookup, so that scCtrl | 'S' leaves 'S', which becomes
// Qt::Key_S.
constexpr TShortCut kModifierMask = scShift | scCtrl | scAlt;

// Virtual-key codes of the keys a menu shortcut uses.
constexpr int vkF1 = 0x70;
constexpr int vkBack = 0x08;
constexpr int vkTab = 0x09;
constexpr int vkReturn = 0x0D;
constexpr int vkEscape = 0x1B;
constexpr int vkSpace = 0x20;
constexpr int vkInsert = 0x2D;
constexpr int vkDelete = 0x2E;

// Qt numbers F1 to F24 consecutively, as the codes above do, so Key_F5 gives vkF1 + 4. A key not
// listed, such as an arrow, gives 0, and ShortCutOf then answers 0.
int virtualKeyOf(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return vkF1 + (key - Qt::Key_F1);
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key; // the same ASCII codes
    switch (key) {
    case Qt::Key_Backspace: return vkBack;
    case Qt::Key_Tab: return vkTab;
    case Qt::Key_Return: return vkReturn;
    case Qt::Key_Escape: return vkEscape;
    case Qt::Key_Space: return vkSpace;
    case Qt::Key_Insert: return vkInsert;
    case Qt::Key_Delete: return vkDelete;
    default: return 0;
    }
}

// The inverse of virtualKeyOf over the same ranges, so a code it gave comes back as the same Qt
// key; vkF1 + 24 is the first code past F24.
int qtKeyOf(int virtualKey)
{
    if (virtualKey >= vkF1 && virtualKey < vkF1 + 24)
        return Qt::Key_F1 + (virtualKey - vkF1);
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9'))
        return virtualKey;
    switch (virtualKey) {
    case vkBack: return Qt::Key_Backspace;
    case vkTab: return Qt::Key_Tab;
    case vkReturn: return Qt::Key_Return;
    case vkEscape: return Qt::Key_Escape;
    case vkSpace: return Qt::Key_Space;
    case vkInsert: return Qt::Key_Insert;
    case vkDelete: return Qt::Key_Delete;
    default: return 0;
    }
}

} // namespace

// Only the first combination counts, and only its Shift, Ctrl and Alt; Meta and Keypad are
// dropped. Ctrl+Shift+F2 gives 0x71 | scShift | scCtrl = 0x6071.
TShortCut ShortCutOf(const QKeySequence &keys)
{
    if (keys.isEmpty())
        return 0;
    const QKeyCombination combination = keys[0];
    const int virtualKey = virtualKeyOf(combination.key());
    if (virtualKey == 0)
        return 0;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    TShortCut value = virtualKey;
    if (modifiers & Qt::ShiftModifier)
        value |= scShift;
    if (modifiers & Qt::ControlModifier)
        value |= scCtrl;
    if (modifiers & Qt::AltModifier)
        value |= scAlt;
    return value;
}

// From 0x6071 the mask leaves 0x71, Key_F2, and the Shift and Ctrl bits give the modifiers back.
QKeySequence KeySequenceOf(TShortCut shortCut)
{
    const int key = qtKeyOf(shortCut & ~kModifierMask);
    if (key == 0)
        return {};
    Qt::KeyboardModifiers modifiers;
    if (shortCut & scShift)
        modifiers |= Qt::ShiftModifier;
    if (shortCut & scCtrl)
        modifiers |= Qt::ControlModifier;
    if (shortCut & scAlt)
        modifiers |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

namespace {

// Watches every key event of the application: remembers when each key was
// last released, and swallows the shortcut of a guarded item when a press
// is a repeat, so that the press goes to the focus widget instead.
class RepeatGuard final : public QObject
{
public:
    explicit RepeatGuard(QObject *application) : QObject(application) { application->installEventFilter(this); }

    void add(TMenuItem *item) { items_.append(item); }

protected:
    // A ShortcutOverride comes before Qt matches a press against the shortcuts; accepting it has
    // Qt deliver the press to the focus widget as an ordinary key instead of triggering the
    // shortcut. A release is only recorded and passes on.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return QObject::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        if (type == QEvent::KeyRelease) {
            released_[key->key()] = key->timestamp();
            return false;
        }
        const auto last = released_.constFind(key->key());
        // A press stamped with the same time as the key's last release is a repeat even when Qt
        // did not mark it as one.
        const bool repeat = key->isAutoRepeat() || (last != released_.cend() && *last == key->timestamp());
        if (repeat && guards(key->keyCombination())) {
            key->accept();
            return true;
        }
        return false;
    }

private:
    // Compares only the first combination of each item's shortcut. A deleted item leaves a null
    // entry, skipped here; entries are never removed.
    bool guards(QKeyCombination keys) const
    {
        for (const QPointer<TMenuItem> &item : items_) {
            if (item && !item->shortcut().isEmpty() && item->shortcut()[0] == keys)
                return true;
        }
        return false;
    }

    QList<QPointer<TMenuItem>> items_;
    QHash<int, quint64> released_;
};

} // namespace

// The guard is a child of the application; if it is destroyed the QPointer turns null and the next
// call makes a new one.
void IgnoreKeyRepeats(TMenuItem *item)
{
    static QPointer<RepeatGuard> guard;
    if (!guard)
        guard = new RepeatGuard(QCoreApplication::instance());
    item->setAutoRepeat(false);
    guard->add(item);
}
