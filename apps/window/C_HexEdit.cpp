#include "apps/window/C_HexEdit.h"

#include <QKeyEvent>

namespace isp::window {

namespace {

bool isHexDigit(QChar c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Keys whose work is not typing a character.
bool passesThrough(int key) {
    switch (key) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return true;
        default:
            return false;
    }
}

}  // namespace

void C_HexEdit::keyPressEvent(QKeyEvent* event) {
    if (passesThrough(event->key())) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The clipboard and the other Ctrl shortcuts type control characters:
    // dropped. Ctrl with a key that types nothing (a word to the left) passes.
    const bool ctrl = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    const QString text = event->text();
    for (QKeySequence::StandardKey typed : {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
                                            QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll}) {
        if (event->matches(typed)) {
            event->accept();
            return;
        }
    }
    if (text.isEmpty()) {  // navigation
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (ctrl || !(text.size() == 1 && isHexDigit(text[0]))) {
        event->accept();
        return;
    }
    if (upper_ && text != text.toUpper()) {
        QKeyEvent upper(event->type(), event->key(), event->modifiers(), text.toUpper(), event->isAutoRepeat(),
                        static_cast<quint16>(event->count()));
        QLineEdit::keyPressEvent(&upper);
        event->setAccepted(upper.isAccepted());
        return;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace isp::window
