/*
 * Walks the accessibility tree under a widget and checks the names of visible interactive nodes
 * against the application's text catalogue. walkTree does the traversal, and faults() and
 * accessibleControls() hand it a callback that filters by role. languageFault() tries a name as a
 * whole catalogue text first, then as a text of the other language, and at last cuts known texts
 * and data out and looks at what remains. The Catalogue index behind it is built once and shared
 * until the process ends. ReaderWalker has a timer-driven traversal of its own that checks no
 * names and also asks for children past the current count.
 */
#include "support/accessibility_walk.h"

#include "generated_l10n/app_localizations.h"
#include "support/catalogue_exceptions.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QHash>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>

namespace quorvel::test {

namespace {

// Nodes of other roles are still walked, since they may hold controls, but they need no name and
// are not reported.
bool interactive(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::Link:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

// Texts that read the same in German and English by nature (a language choice names each language
// in itself).
bool sameInBothByNature(const QString &text) {
    static const QSet<QString> neutral = {
        QStringLiteral("Quorvel"), QStringLiteral("OK"),       QStringLiteral("SMS"),        QStringLiteral("E-Mail"),
        QStringLiteral("Email"),   QStringLiteral("Logo"),     QStringLiteral("Name"),       QStringLiteral("Status"),
        QStringLiteral("Online"),  QStringLiteral("Tutorial"), QStringLiteral("(optional)"), QStringLiteral("Hex-Code"),
        QStringLiteral("Deutsch"), QStringLiteral("English"),  QStringLiteral("Dashboard"),
    };
    // A text without a single letter, such as "24/7", has nothing to translate and counts as
    // neutral too. The set is matched whole and by case, so "OK" does not cover "Ok".
    return neutral.contains(text) || !text.contains(QRegularExpression(QStringLiteral("\\p{L}")));
}

// The catalogue as the walk reads it: per language, each text with its key.
struct Catalogue {
    struct Entry {
        QString key;
        QString text;
        QString other; // the same key's text in the other language
        // Set when the text holds placeholders; it then matches a whole name with any non-empty
        // values filled in.
        std::optional<QRegularExpression> pattern;
    };
    std::vector<Entry> entries;
    QHash<QString, QString> otherOnly; // other language's text -> key, where it differs
    QSet<QString> translated;          // texts that at least one key translates

    // Reads both languages once, so later changes to the catalogue are not seen. Any language but
    // "en" gets English as its counterpart.
    explicit Catalogue(const QString &language) {
        const QString otherLanguage = language == QStringLiteral("en") ? QStringLiteral("de") : QStringLiteral("en");
        const auto &own = TextCatalog::instance().texts(language);
        const auto &other = TextCatalog::instance().texts(otherLanguage);
        static const QRegularExpression placeholder(QStringLiteral("%\\d"));
        for (auto it = own.cbegin(); it != own.cend(); ++it) {
            Entry entry{it.key(), it.value(), other.value(it.key()), std::nullopt};
            // A text that is nothing but placeholders (a time format's "%1") would pass any name.
            if (QString(entry.text).remove(placeholder).trimmed().isEmpty()) {
                continue;
            }
            if (entry.text.contains(placeholder)) {
                // Escaping comes first so that dots or brackets in the text stay literal; it also
                // turns "%1" into "\%1", hence the optional backslash in the search. "Seite %1"
                // ends up matching "Seite 3" but, being anchored, not "Seite " or "Zur Seite 3".
                QString expression = QRegularExpression::escape(entry.text);
                expression.replace(QRegularExpression(QStringLiteral("\\\\?%\\d")), QStringLiteral("(.+)"));
                entry.pattern = QRegularExpression(QRegularExpression::anchoredPattern(expression));
            }
            // A key the other language lacks has an empty other, so its text counts as translated.
            if (entry.text != entry.other) {
                translated.insert(entry.text);
            }
            entries.push_back(std::move(entry));
        }
        // Longest first, so that a long text is taken out of a name before a short one inside it.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry &a, const Entry &b) { return a.text.size() > b.text.size(); });
        // A text that this language uses too, under whatever key, is no sign of the wrong
        // language, so ownSet keeps it out of otherOnly.
        const QStringList ownTexts = own.values();
        const QSet<QString> ownSet(ownTexts.begin(), ownTexts.end());
        for (auto it = other.cbegin(); it != other.cend(); ++it) {
            if (own.value(it.key()) != it.value() && !ownSet.contains(it.value())) {
                otherOnly.insert(it.value(), it.key());
            }
        }
    }
};

// Both indexes are built on the first call, whichever language is asked for. Anything but "en"
// gets the German one.
const Catalogue &catalogue(const QString &language) {
    static Catalogue german(QStringLiteral("de"));
    static Catalogue english(QStringLiteral("en"));
    return language == QStringLiteral("en") ? english : german;
}

// Why name is not in the language, or empty when it is.
QString languageFault(const QString &name, const AccessibilityWalk &walk) {
    const Catalogue &texts = catalogue(walk.language);
    // Equal texts are excused either by their nature or by their key being listed as an exception.
    const auto untranslated = [](const Catalogue::Entry &entry) {
        return entry.text == entry.other && !sameInBothByNature(entry.text) &&
               !keysSameInBothLanguages().contains(entry.key);
    };
    // The whole name is one text (or fills one text's placeholders). Two keys may share a text,
    // one of them left untranslated on purpose: the name passes when any of them is translated.
    std::optional<QString> untranslatedKey;
    for (const Catalogue::Entry &entry : texts.entries) {
        const bool whole = entry.text == name || (entry.pattern && entry.pattern->match(name).hasMatch());
        if (!whole) {
            continue;
        }
        if (!untranslated(entry)) {
            return {};
        }
        if (!untranslatedKey) {
            untranslatedKey = entry.key;
        }
    }
    if (untranslatedKey) {
        return QStringLiteral("the text %1 is the same in German and English, so it is not translated")
            .arg(*untranslatedKey);
    }
    // This compares the whole name literally. A text of the other language with its placeholders
    // filled in is not found here and goes on to the check of the remainder.
    if (texts.otherOnly.contains(name)) {
        return QStringLiteral("it is the other language's text %1").arg(texts.otherOnly.value(name));
    }
    // A name put together from texts and data: what is left after taking them out is punctuation.
    QString rest = name;
    QStringList data = walk.dataNames;
    // Longest first: with "FC Nord" and "FC Nord Jugend" as data, cutting the shorter one first
    // would leave "Jugend" behind as an unknown word. Each cut leaves a blank so that the pieces
    // on both sides do not join into a new word.
    std::sort(data.begin(), data.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &value : data) {
        if (!value.isEmpty()) {
            rest.replace(value, QStringLiteral(" "));
        }
    }
    for (const Catalogue::Entry &entry : texts.entries) {
        // One-character texts would eat letters out of other words, and a text with placeholders
        // has no fixed wording to cut out.
        if (entry.text.size() < 2 || entry.pattern || !rest.contains(entry.text)) {
            continue;
        }
        if (untranslated(entry) && !texts.translated.contains(entry.text)) {
            return QStringLiteral("it holds %1, the same in German and English, so not translated").arg(entry.key);
        }
        rest.replace(entry.text, QStringLiteral(" "));
    }
    // Two letters in a row count as a leftover word; single letters, digits and punctuation pass.
    // With "FC Nord" as data and "Mitglied" as a text, "Mitglied: FC Nord (3)" shrinks to a colon
    // and "(3)", so it passes.
    static const QRegularExpression letters(QStringLiteral("\\p{L}{2,}"));
    const auto left = letters.match(rest);
    if (left.hasMatch()) {
        return QStringLiteral("'%1' is neither a catalogue text of this language nor data the test named")
            .arg(left.captured());
    }
    return {};
}

// A value without an enumerator has no key, so its number is shown instead.
QString roleName(QAccessible::Role role) {
    const char *key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
    return key ? QString::fromLatin1(key) : QString::number(role);
}

// Visits a node before its children, which gives callers tree order. The depth limit ends the
// recursion should the interfaces ever form a loop.
void walkTree(QAccessibleInterface *node, const std::function<void(QAccessibleInterface *)> &visit, int depth = 0) {
    if (!node || !node->isValid() || depth > 200) {
        return;
    }
    // Returning here skips the whole subtree, so children of an invisible node are not visited
    // either.
    if (node->state().invisible) {
        return;
    }
    visit(node);
    const int count = node->childCount();
    for (int i = 0; i < count; ++i) {
        walkTree(node->child(i), visit, depth + 1);
    }
}

// An interface need not have a QObject behind it, hence the "?". All three values go into one
// arg() call, so a "%3" inside a name is not taken for a placeholder.
QString describe(QAccessibleInterface *node) {
    const QObject *object = node->object();
    return QStringLiteral("%1 '%2' (%3)")
        .arg(roleName(node->role()), node->text(QAccessible::Name),
             object ? (object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                                      : object->objectName())
                    : QStringLiteral("?"));
}

// The interface belongs to Qt and must not be deleted by the caller. A null result is fine, as
// walkTree stops on it.
QAccessibleInterface *rootOf(QWidget *root) {
    QAccessible::setActive(true);
    return QAccessible::queryAccessibleInterface(root);
}

} // namespace

QStringList AccessibilityWalk::faults(QWidget *root) const {
    QStringList found;
    walkTree(rootOf(root), [&](QAccessibleInterface *node) {
        if (!interactive(node->role())) {
            return;
        }
        // Trimmed, so a name made of blanks counts as missing.
        const QString name = node->text(QAccessible::Name).trimmed();
        if (name.isEmpty()) {
            found << describe(node) + QStringLiteral(": no name");
            return;
        }
        const QString fault = languageFault(name, *this);
        if (!fault.isEmpty()) {
            // arg() applies to the literal alone, before the joining, so percent signs in the
            // node's name or the fault stay as they are.
            found << describe(node) + QStringLiteral(": not in %1, ").arg(language) + fault;
        }
    });
    return found;
}

QStringList accessibleControls(QWidget *root) {
    QStringList controls;
    walkTree(rootOf(root), [&](QAccessibleInterface *node) {
        if (interactive(node->role())) {
            controls << describe(node);
        }
    });
    return controls;
}

// The first walk comes after everyMs at the earliest, and only while the thread's event loop runs.
ReaderWalker::ReaderWalker(QWidget *window, int everyMs) : _window(window) {
    QAccessible::setActive(true);
    connect(&_timer, &QTimer::timeout, this, &ReaderWalker::walk);
    _timer.start(everyMs);
}

void ReaderWalker::walk() {
    // The QPointer turns null when the window is destroyed, so the timer may outlive it.
    if (!_window) {
        return;
    }
    ++_walks;
    QHash<unsigned, int> counted;
    // Unlike walkTree, this does not stop at invisible nodes. It is a std::function because the
    // lambda has to call itself.
    std::function<void(QAccessibleInterface *, int)> visit = [&](QAccessibleInterface *node, int depth) {
        if (!node || !node->isValid() || depth > 200) {
            return;
        }
        // Adds up over all walks; a node seen in ten walks counts ten times.
        ++_nodes;
        const unsigned id = QAccessible::uniqueId(node);
        (void)node->role();
        (void)node->text(QAccessible::Name);
        (void)node->state();
        const int count = node->childCount();
        counted.insert(id, count);
        // Asks for the larger of the two counts and one index more. With 5 children on the walk
        // before and 3 now, indices 0 to 5 are requested, but only 0 to 2 are descended into.
        const int asked = std::max(count, _counted.value(id, 0)) + 1;
        for (int i = 0; i < asked; ++i) {
            QAccessibleInterface *child = node->child(i);
            if (i < count) {
                visit(child, depth + 1);
            }
        }
        (void)node->focusChild();
    };
    visit(QAccessible::queryAccessibleInterface(_window.data()), 0);
    // Replaced only after the walk, so that every lookup above sees the previous walk's counts.
    // Ids of nodes that are gone drop out here.
    _counted = counted;
}

} // namespace quorvel::test
