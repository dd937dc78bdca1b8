// Points, sizes, rectangles, colours and transforms, for images and the UI toolkit drawn from them.
// Everything is in points; a scale turns points into pixels only when drawing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/device/edge_insets.h"

namespace platform::graphics {

using platform::EdgeInsets;

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
  Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
  Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
  bool isEmpty() const { return width <= 0 || height <= 0; }
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(Point o, Size s) : origin(o), size(s) {}
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  Point center() const { return {midX(), midY()}; }
  bool isEmpty() const { return size.isEmpty(); }

  // Half-open on the far edges, as touch targets are: a point on maxX belongs to the neighbour.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  bool intersects(const Rect& o) const {
    return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
  }
  Rect intersection(const Rect& o) const {
    double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
    double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
  }
  Rect inset(const EdgeInsets& e) const {
    return {origin.x + e.left, origin.y + e.top, std::max(0.0, size.width - e.left - e.right),
            std::max(0.0, size.height - e.top - e.bottom)};
  }
  Rect insetBy(double dx, double dy) const {
    return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
  }
  Rect offsetBy(double dx, double dy) const {
    return {origin.x + dx, origin.y + dy, size.width, size.height};
  }
  bool operator==(const Rect&) const = default;
};

// An affine transform (x' = a·x + c·y + tx, y' = b·x + d·y + ty). Views use translation and
// scale; rotation is not part of the toolkit.
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static Transform identity() { return {}; }
  static Transform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Transform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  bool isIdentity() const { return *this == Transform{}; }
  // this, then `o` (applying the result equals applying this first, then o).
  Transform concat(const Transform& o) const {
    return {a * o.a + b * o.c, a * o.b + b * o.d,          c * o.a + d * o.c,
            c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
  }
  Transform translatedBy(double x, double y) const { return translation(x, y).concat(*this); }
  Transform scaledBy(double sx, double sy) const { return scale(sx, sy).concat(*this); }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  double determinant() const { return a * d - b * c; }
  bool isInvertible() const { return std::abs(determinant()) > 1e-12; }
  Transform inverted() const {
    double det = determinant();
    if (std::abs(det) <= 1e-12) return *this;
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
  }
  bool operator==(const Transform&) const = default;
};

// Straight (not premultiplied) RGBA, each 0…1.
struct Color {
  double r = 0, g = 0, b = 0, a = 0;

  static Color rgb(int r, int g, int b, double alpha = 1) { return {r / 255.0, g / 255.0, b / 255.0, alpha}; }
  // "#RRGGBB" or "#RRGGBBAA" (the '#' is optional); `fallback` on anything else.
  static Color fromHex(const std::string& hex, Color fallback);
  static Color fromHex(const std::string& hex);
  static Color clear() { return {}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color white() { return {1, 1, 1, 1}; }
  static Color gray(double w, double alpha = 1) { return {w, w, w, alpha}; }
  static Color systemBlue() { return rgb(0, 122, 255); }
  static Color systemRed() { return rgb(255, 59, 48); }
  static Color systemGreen() { return rgb(52, 199, 89); }
  static Color label() { return black(); }
  static Color secondaryLabel() { return rgb(60, 60, 67, 0.6); }
  static Color placeholder() { return rgb(60, 60, 67, 0.3); }
  static Color separator() { return rgb(60, 60, 67, 0.29); }
  static Color groupedBackground() { return rgb(242, 242, 247); }

  Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
  bool isClear() const { return a <= 0; }
  std::string hex() const;  // "#RRGGBBAA"
  bool operator==(const Color&) const = default;
};

}  // namespace platform::graphics
