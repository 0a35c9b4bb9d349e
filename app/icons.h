// The program's icons: one path text each, drawn on a 24 by 24 square, and
// the cache that parses every distinct text once.
//
// A path text is SVG path data. It may begin with "F1" to fill by the
// non-zero rule (for glyphs whose parts overlap) or "F0" for the even-odd
// rule, which is the default: holes are drawn as inner outlines.
#pragma once

#include <QString>

// Keeps the glyphs as compile-time text and turns them into pictures on demand. Paint passes its
// path to Get, which looks it up by the exact text and, on a miss, wraps it in a small SVG
// document, parses it and stores the renderer. Paint uses the rendered shape only as a mask for
// the caller's colour, so the texts carry none. The cache is one static map without a lock, hence
// the single-thread rule; its entries are not erased, so a returned reference stays valid.
class QColor;
class QPainter;
class QRectF;
class QSvgRenderer;

namespace Quorvantilexis {

// A new glyph needs only a new constant here, but a mistake in it shows at first use, not at build
// time. After the optional prefix the text must begin with a letter, and it may hold only path
// commands, digits, commas, points, signs, exponents and whitespace.
class Icons {
public:
    Icons() = delete;

    // The parsed drawing of a path text: from the cache when it was parsed
    // before, else parsed now and kept until the program ends. A text that
    // does not parse throws std::invalid_argument; the program has none.
    // UI thread only.
    static QSvgRenderer& Get(const QString& path);

    // Draws the path text into the rectangle in one colour.
    static void Paint(QPainter& painter, const QRectF& rect, const QString& path, const QColor& colour);

    // The path texts, by what they show.
    static constexpr const char* Eject = "M12,5L5.33,15H18.67M5,17H19V19H5V17Z";
    // The bar has no Z before the next M. A fill closes an open outline by itself, so 5,20 to
    // 19,20 to 19,18 to 5,18 still becomes a full rectangle.
    static constexpr const char* Download = "M5,20H19V18H5M19,9H15V3H9V9H5L12,16L19,9Z";
    static constexpr const char* SwapArrows = "M21,9L17,5V8H10V10H17V13M7,11L3,15L7,19V16H14V14H7V11Z";
    // Both arcs join the same two points. The first follows the long way round a circle of radius
    // 9 about 12,12; the second returns with radius 7 and bulges into that disc, which leaves the
    // crescent.
    static constexpr const char* Moon = "M11.05,3.05A9,9 0 1,0 20.95,12.95A7,7 0 0,1 11.05,3.05Z";
    static constexpr const char* ArrowUp =
        "M13,20H11V8L5.5,13.5L4.08,12.08L12,4.16L19.92,12.08L18.5,13.5L13,8V20Z";
    static constexpr const char* Bin =
        "M19,4H15.5L14.5,3H9.5L8.5,4H5V6H19M6,19A2,2 0 0,0 8,21H16A2,2 0 0,0 18,19V7H6V19Z";
    // The first outline is the folded corner, a hole under the even-odd rule: 14,7 lies in both
    // the triangle and the sheet, an even count, so it stays empty.
    static constexpr const char* File =
        "M13,9V3.5L18.5,9M6,2C4.89,2 4,2.89 4,4V20A2,2 0 0,0 6,22H18A2,2 0 0,0 20,20V8L14,2H6Z";
    static constexpr const char* Folder =
        "M10,4H4C2.89,4 2,4.89 2,6V18A2,2 0 0,0 4,20H20A2,2 0 0,0 22,18V8C22,6.89 21.1,6 20,6H12L10,4Z";
    static constexpr const char* Exclamation =
        "M13,9H11V7H13M13,17H11V11H13M12,2A10,10 0 0,0 2,12A10,10 0 0,0 12,22A10,10 0 0,0 22,12A10,10 0 0,0 12,2Z";
    // The rear sheet is only an L of two edges that stops short of the front one. Were it a whole
    // sheet, the shared area would count twice and turn into holes.
    static constexpr const char* TwoSheets =
        "M19,21H8V7H19M19,5H8A2,2 0 0,0 6,7V21A2,2 0 0,0 8,23H19A2,2 0 0,0 21,21V7A2,2 0 0,0 19,5M16,1H4A2,2 0 0,0 "
        "2,3V17H4V3H16V1Z";
    static constexpr const char* Tag =
        "M17.63,5.84C17.27,5.33 16.67,5 16,5H5A2,2 0 0,0 3,7V17A2,2 0 0,0 5,19H16C16.67,19 17.27,18.66 "
        "17.63,18.15L22,12L17.63,5.84Z";
    // The plus lies inside the hollow of the sheet, so 12,15 is within three outlines and is
    // filled. In FolderPlus the plus lies directly on the solid folder, counts as the second
    // outline and is cut out.
    static constexpr const char* NewImage =
        "M14,2H6A2,2 0 0,0 4,4V20A2,2 0 0,0 6,22H18A2,2 0 0,0 20,20V8L14,2M18,20H6V4H13V9H18V20M11,11H13V14H16V16H13V19"
        "H11V16H8V14H11V11Z";
    static constexpr const char* FolderPlus =
        "M10,4L12,6H20A2,2 0 0,1 22,8V18A2,2 0 0,1 20,20H4C2.89,20 2,19.1 2,18V6C2,4.89 2.89,4 4,4H10M15,9V12H12V14H15V17"
        "H17V14H20V12H17V9H15Z";
    static constexpr const char* OpenFolder =
        "M19,20H4C2.89,20 2,19.1 2,18V6C2,4.89 2.89,4 4,4H10L12,6H19A2,2 0 0,1 21,8H21L4,8V18L6.14,10H23.21L20.93,18.5"
        "C20.7,19.37 19.92,20 19,20Z";
    static constexpr const char* AddFiles =
        "M14,2H6C4.89,2 4,2.89 4,4V20C4,21.11 4.89,22 6,22H18C19.11,22 20,21.11 20,20V8L14,2M18,20H6V4H13V9H18V20M13,13"
        "H16V15H13V18H11V15H8V13H11V10H13V13Z";
    static constexpr const char* Pencil =
        "M20.71,7.04C21.1,6.65 21.1,6 20.71,5.63L18.37,3.29C18,2.9 17.35,2.9 16.96,3.29L15.12,5.12L18.87,8.87M3,17.25V21"
        "H6.75L17.81,9.93L14.06,6.18L3,17.25Z";
    static constexpr const char* Save =
        "M15,9H5V5H15M12,19A3,3 0 0,1 9,16A3,3 0 0,1 12,13A3,3 0 0,1 15,16A3,3 0 0,1 12,19M17,3H5C3.89,3 3,3.9 3,5V19"
        "A2,2 0 0,0 5,21H19A2,2 0 0,0 21,19V7L17,3Z";
    // Three nested squares give a ring, a gap and a core: 7,7 is in one outline, 9,9 in two, 12,12
    // in three. The pins end exactly at the outer square's edge, as any overlap would be cut out.
    static constexpr const char* Chip =
        "M6,6H18V18H6ZM8,8V16H16V8ZM10,10H14V14H10ZM9,2H11V6H9ZM13,2H15V6H13ZM9,18H11V22H9ZM13,18H15V22H13ZM2,9H6V11H2Z"
        "M2,13H6V15H2ZM18,9H22V11H18ZM18,13H22V15H18Z";
    // The space that opens the second literal is needed: adjacent literals are joined with nothing
    // between, and 16.33 would otherwise run into 14.61.
    static constexpr const char* Refresh =
        "M17.65,6.35C16.2,4.9 14.21,4 12,4A8,8 0 0,0 4,12A8,8 0 0,0 12,20C15.73,20 18.84,17.45 19.73,14H17.65C16.83,16.33"
        " 14.61,18 12,18A6,6 0 0,1 6,12A6,6 0 0,1 12,6C13.66,6 15.14,6.69 16.22,7.78L13,11H20V4L17.65,6.35Z";
    static constexpr const char* Power =
        "M11,2H13V12H11ZM6.84,5.63A9,9 0 1,0 17.16,5.63L16.01,7.27A7,7 0 1,1 7.99,7.27Z";
    // The strokes cross, so this needs F1: 9,9 lies in a slanted and a level bar, and the even-odd
    // rule would leave holes at the four crossings. The bars run in the same direction, so their
    // windings add up instead of cancelling.
    static constexpr const char* Hash = "F1 M9,3H11L9,21H7ZM15,3H17L15,21H13ZM4,8H20V10H4ZM4,14H20V16H4Z";
    static constexpr const char* Disc =
        "M12,14C10.89,14 10,13.1 10,12C10,10.89 10.89,10 12,10C13.11,10 14,10.89 14,12A2,2 0 0,1 12,14M12,4A8,8 0 0,0 "
        "4,12A8,8 0 0,0 12,20A8,8 0 0,0 20,12A8,8 0 0,0 12,4M12,2A10,10 0 0,1 22,12A10,10 0 0,1 12,22A10,10 0 0,1 2,12"
        "A10,10 0 0,1 12,2Z";
    static constexpr const char* SaveAs =
        "M4,2H16L19,5V12L12,19H4A2,2 0 0,1 2,17V4A2,2 0 0,1 4,2ZM5,4H14V8H5ZM10.5,16A2.5,2.5 0 0,1 8,13.5A2.5,2.5 0 0,1 "
        "10.5,11A2.5,2.5 0 0,1 13,13.5A2.5,2.5 0 0,1 10.5,16ZM21.41,14.74C21.61,14.54 21.61,14.2 21.41,14.01L20.19,12.79"
        "C20,12.59 19.66,12.59 19.46,12.79L18.5,13.74L20.45,15.69M12.2,20.05V22H14.15L19.9,16.24L17.95,14.29L12.2,20.05Z";
    static constexpr const char* Eraser =
        "M16.24,3.56L21.19,8.5C21.97,9.29 21.97,10.55 21.19,11.34L12,20.53C10.44,22.09 7.91,22.09 6.34,20.53L2.81,17"
        "C2.03,16.21 2.03,14.95 2.81,14.16L13.41,3.56C14.2,2.78 15.46,2.78 16.24,3.56M4.22,15.58L7.76,19.11C8.54,19.9 "
        "9.8,19.9 10.59,19.11L14.12,15.58L9.17,10.63L4.22,15.58Z";
    static constexpr const char* Sun =
        "M12,7.5A4.5,4.5 0 1,1 12,16.5A4.5,4.5 0 1,1 12,7.5ZM11,4.5L11,1.5L13,1.5L13,4.5ZM16.6,5.99L18.72,3.87L20.13,5.28"
        "L18.01,7.4ZM19.5,11L22.5,11L22.5,13L19.5,13ZM18.01,16.6L20.13,18.72L18.72,20.13L16.6,18.01ZM13,19.5L13,22.5"
        "L11,22.5L11,19.5ZM7.4,18.01L5.28,20.13L3.87,18.72L5.99,16.6ZM4.5,13L1.5,13L1.5,11L4.5,11ZM5.99,7.4L3.87,5.28"
        "L5.28,3.87L7.4,5.99Z";
    static constexpr const char* Usb =
        "M8,2H16V8H8ZM10,4V6H11V4ZM13,4V6H14V4ZM6,8H18V20A2,2 0 0,1 16,22H8A2,2 0 0,1 6,20ZM10,12V18H14V12Z";
    // With F1 a hole depends on direction. The strokes run clockwise and stay solid where they
    // cross, while the last triangle runs the other way, so the winding inside it is 1 - 1 = 0 and
    // it stays open.
    static constexpr const char* Letters =
        "F1 M6.5,2H8.5V4.5H6.5ZM2,4.5H13V6.5H2ZM5.2,6.85L11.7,13.85L10.3,15.15L3.8,8.15ZM11.17,8.17L3.67,15.67"
        "L2.33,14.33L9.83,6.83ZM14,21L17.5,11H19.5L23,21H21L20.1,18.5H16.9L16,21ZM17.58,16.5H19.43L18.5,13.86Z";
    static constexpr const char* Flame =
        "M12,1.5C14.5,5 19,8.5 19,14.5A7,7 0 0,1 5,14.5C5,11.5 6.5,9 8.5,7C8.5,9.5 9.5,11 11,11.5C10.5,8 11,4.5 12,1.5Z"
        "M12,20.5A3,3 0 0,0 15,17.5C15,15.5 13.5,14 12.5,12.5C12,14 10.5,15 9.5,16A3,3 0 0,0 12,20.5Z";
    // The round hole is made of two half arcs because an SVG arc that ends where it starts draws
    // nothing.
    static constexpr const char* DiskDrive =
        "M4,5H20A2,2 0 0,1 22,7V17A2,2 0 0,1 20,19H4A2,2 0 0,1 2,17V7A2,2 0 0,1 4,5ZM5,13V15H14V13ZM18,12.75"
        "A1.25,1.25 0 1,0 18,15.25A1.25,1.25 0 1,0 18,12.75ZM5,8V9.5H19V8Z";
};

}  // namespace Quorvantilexis
