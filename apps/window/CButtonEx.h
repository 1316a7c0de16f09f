// The Start button: a state image whose key-colour pixels show the window's
// background, an image of its own while disabled, and a bold caption drawn
// over the image. It clicks as soon as the left mouse button goes down (no
// pressed look, no second click on release) and does not change when the
// mouse moves over it (unless its hovered caption colour is set apart).
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include "apps/window/ButtonImages.h"

namespace isp::window {

class CButtonEx : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOk = 0;
    static constexpr int kNoSize = 1;
    static constexpr int kBadColorIndex = 3;
    static constexpr int kBadAlign = 4;

    explicit CButtonEx(const QString& text, QWidget* parent = nullptr);

    // `second` may be null. Empties both slots first; on success the
    // caption moves from the window text into the private caption.
    int SetStateBitmaps(const QImage& first, const QColor& firstKey, const QImage& second, const QColor& secondKey);
    int SetDisabledBitmap(const QImage& image, const QColor& key);
    int SetImageAlign(int align, bool repaint);
    // Index 0..5: 0 background hovered, 1 caption hovered, 2 background,
    // 3 caption, 4 background focused, 5 unused.
    int SetStateColor(int index, const QColor& color, bool repaint);
    // While a first state image is set the caption is private and the window
    // text empty; without one the caption is the window text.
    void SetCaption(const QString& caption);
    QString GetCaption() const;
    const QString& windowText() const { return windowText_; }
    QColor stateColor(int index) const { return colors_[index]; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refreshCaption();

    QString caption_;
    QString windowText_;
    int align_ = 0;
    QColor colors_[6] = {Qt::white, Qt::black, Qt::white, Qt::black, Qt::white, Qt::black};
    StateImage first_, second_, disabled_;
    QPoint margin_{0, 0};
    QPoint pressOffset_{1, 1};
    bool mouseOver_ = false;
};

}  // namespace isp::window
