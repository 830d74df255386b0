// The status bar: panels side by side with lowered borders, the last one stretching to the
// right edge, in the system's own font and without a size grip.
#pragma once

#include <QHash>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <vector>

class QPainter;

class TStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent);

    void AddPanel(int width);
    int PanelCount() const { return int(panels_.size()); }
    QString PanelText(int index) const { return panels_.at(std::size_t(index)).text; }
    // A changed text repaints its panel at the next paint.
    void SetPanelText(int index, const QString& text);
    QRect PanelRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawLine(QPainter& painter, QPoint topLeft, const QString& text);

    struct Panel {
        int width;
        QString text;
    };
    std::vector<Panel> panels_;
    QHash<QChar, QStaticText> glyphs_;
};
