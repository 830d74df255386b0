// The status bar: panels side by side with lowered borders, the last one stretching to the
// right edge, in the system's own font and without a size grip.
#pragma once

#include "Repaint.h"

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

class TStatusBar : public QWidget, public TDrawsDirect {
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
    // A changed stretch of the readout, from its cells.
    bool DrawDirect(QImage& image, const QTransform& toDevice, const QRect& area) override;
    void changeEvent(QEvent* event) override;

private:
    // A face of one opaque colour is filled by the bar's own painter, not by a second one
    // that Qt sets up for the background alone; any other face is left to Qt.
    bool FillsOwnFace() const;
    void FollowFace();
    // Where a panel's text is drawn and clipped: inside its border.
    QRect TextBox(int index) const;
    void DrawLine(QPainter& painter, QPoint topLeft, const QString& text);

    struct Panel {
        int width;
        QString text;
        int textWidth; // LineWidth(text) in the laid-out font, or -1 when not known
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
    int LineWidth(QStringView text);
    QFont laidOutFont_;
    std::vector<QRawFont> fonts_;
    int lineHeight_ = 0;
    // Node-based, so that the table of Latin-1 characters can point into it.
    std::unordered_map<char16_t, Character> characters_;
    std::array<const Character*, 256> latin1_{};
    // The glyphs of the line being drawn.
    std::vector<Glyph> line_;
    void DrawGlyphs(QPainter& painter, QPointF position, const std::vector<Glyph>& glyphs);

    // A character as Qt draws it on the panel's face at one sub-pixel offset, in the device
    // pixels of the window's image: copied from here, a line costs no glyph blending. A cell
    // is used only once Qt has drawn the same pixels on the window itself.
    struct Cell {
        QImage image;
        QPoint origin; // the device pixel of the character's top-left, less its fraction
        QRect ink;     // the pixels the glyphs change, none near the image's edges
        bool usable = false;
        bool trusted = false;
    };
    // What every cell depends on besides its character and offset.
    struct CellContext {
        qreal scaleX = 0, scaleY = 0;
        QRgb pen = 0, face = 0;
        QImage::Format format = QImage::Format_Invalid;
        QPainter::RenderHints hints;
        bool operator==(const CellContext&) const = default;
    };
    struct Placed {
        Cell* cell;
        QPoint at; // where the cell's top-left falls on the window's image
        QRect ink; // where its ink falls
    };
    // The line's characters as cells on the window's image, or false where cells cannot
    // reproduce it: another device, an inexact offset, glyphs that touch each other or the
    // box's edge.
    bool PlaceLine(QPainter& painter, QRect box, QPoint topLeft, const QString& text);
    bool PlaceLine(QImage* target, const QTransform& m, const CellContext& context, const QFont& font, QRect box,
                   QPoint topLeft, const QString& text);
    // The pixels of the placed line's cells, within `paintable`.
    void CopyPlacedCells(const QRegion& paintable);
    void CopyPlacedCells(const QRect* clips, qsizetype count);
    // A repaint within one panel's text box, at whole device pixels per logical one, of a line
    // whose cells are all trusted: the face and the cells go straight into the window's
    // image, with no painter, as the painter would draw them. False where that cannot be.
    bool PaintTextWithoutPainter(const QRegion& region);
    // The same onto `target`, whose device pixels `m` maps the bar's to, within `systemClip`
    // (in those device pixels) as the paint event's clip is.
    bool DrawText(QImage& target, const QTransform& m, const QRegion& region, const QRegion& systemClip);
    // Where a panel's text starts.
    static QPoint TextTopLeft(QRect box, const QFontMetrics& metrics);
    // What the last painter on the bar started with.
    QFont painterFont_;
    QPainter::RenderHints painterHints_;
    std::optional<QFontMetrics> painterMetrics_;
    Cell& CellOf(QChar c, QPointF fraction);
    Cell& MakeCell(QChar c, QPointF fraction, quint64 key);
    // For each offset seen, the Latin-1 characters' cells made at it.
    std::vector<std::pair<quint32, std::array<Cell*, 256>>> latin1Cells_;
    bool DrawLineFromCells(QPainter& painter, QRect box, QPoint topLeft, const QString& text);
    // After Qt drew the line: each cell that shows the same pixels is trusted from now on.
    void TrustCells(QPainter& painter, QRect box, QPoint topLeft, const QString& text);
    CellContext cellContext_;
    // At a fractional ratio the face and the border around a panel's text do not end at whole
    // device pixels: the pixels Qt painted around the text are kept, each panel's in its
    // device rectangle on the window's image, and copied back under the text's cells.
    struct BackdropKey {
        CellContext context;
        qreal dx = 0, dy = 0;
        QRect rect; // the panel's device pixels on the window's image
        QSize image;
        qint64 palette = 0;
        bool operator==(const BackdropKey&) const = default;
    };
    struct Backdrop {
        BackdropKey key;
        QImage pixels; // of key.rect
        QRegion known; // the pixels kept, on the window's image
    };
    std::vector<Backdrop> backdrops_;
    BackdropKey BackdropKeyOf(int panel, const QTransform& m, const QImage& target) const;
    // After a painter drew the panel with the placed line's cells at a fractional ratio: keeps
    // what it painted, the face under the cells' ink.
    void KeepBackdrop(QPainter& painter, int panel);
    // A repaint within the panel's text box of the placed line, all of its cells trusted, from
    // the kept pixels and the cells; false where some pixel to paint was never kept.
    bool PaintFromBackdrop(int panel, QImage& target, const QTransform& m, const QRegion& systemClip);
    // Node-based: the placed cells stay where they are while more are made.
    std::unordered_map<quint64, Cell> cells_;
    bool cellsDisagree_ = false;
    QImage* placedOn_ = nullptr;
    QRect placedWithin_;
    std::vector<Placed> placed_;
};
