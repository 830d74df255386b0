// The status bar: panels side by side with lowered borders, the last one stretching to the
// right edge, in the system's own font and without a size grip.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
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
    // Where a panel's text is drawn and clipped: inside its border.
    QRect TextBox(int index) const;
    void DrawLine(QPainter& painter, QPoint topLeft, const QString& text);

    struct Panel {
        int width;
        QString text;
    };
    std::vector<Panel> panels_;
    // One character laid out alone: its glyphs, placed from its top-left, and its advance.
    struct Glyph {
        int font; // in fonts_
        quint32 index;
        QPointF at;
    };
    struct Character {
        std::vector<Glyph> glyphs;
        int advance;
    };
    // The characters below are those of this font.
    void LayOutFor(const QFont& font);
    const Character& CharacterOf(QChar c);
    // The width of a line of the widget's font drawn by DrawLine.
    int LineWidth(const QString& text);
    QFont laidOutFont_;
    std::vector<QRawFont> fonts_;
    QHash<QChar, Character> characters_;
    // The glyphs of the line being drawn.
    std::vector<Glyph> line_;
};
