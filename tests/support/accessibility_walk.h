#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QWidget;

namespace quorvel::test {

// What a screen reader finds wrong with a screen, read through Qt's accessibility interface (the
// same tree the platform bridges hand to Orca or Narrator). Every visible interactive control
// (button, check box, field, list, link, tab …) must have a name, and that name must be in the
// screen's language: a catalogue text of that language (texts with %1 match any value there),
// not the other language's text, and not a catalogue text left untranslated (the same in German
// and English) unless it is the same in both by nature ("OK", "SMS", the product name).
struct AccessibilityWalk {
    // "de" or "en": the language the screen was built in.
    QString language;
    // Names that are data rather than texts (a club's name, an e-mail address shown on a card).
    // A name made of catalogue texts and these, joined by spaces or punctuation, passes too.
    QStringList dataNames;

    // One line per fault ("PushButton 'Mit QR-Code anmelden' (clubLoginQrButton): …"); empty
    // when the screen passes. Turns the accessibility layer on.
    QStringList faults(QWidget *root) const;
};

// The interactive controls under root, each as "role 'name' (objectName)", in tree order, for
// assertions on what a reader meets.
QStringList accessibleControls(QWidget *root);

// A screen reader walking a window again and again, as AT-SPI clients do: every few milliseconds
// it reads every node's role, name and state and asks for its children by index, also by the
// indices it counted on the walk before (a client asks a moment after it counted, over the bus).
// A stale index that Qt answers with a freed widget crashes here as it does under Orca.
class ReaderWalker : public QObject {
public:
    explicit ReaderWalker(QWidget *window, int everyMs = 3);
    int walks() const { return _walks; }
    int nodesSeen() const { return _nodes; }

private:
    void walk();

    QPointer<QWidget> _window;
    QTimer _timer;
    QHash<unsigned, int> _counted; // interface id -> children counted on the walk before
    int _walks = 0;
    int _nodes = 0;
};

} // namespace quorvel::test
