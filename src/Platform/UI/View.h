#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Bundle/Image.h"

namespace ztk::platform {
class WebView;
}

namespace ztk::platform::ui {

// The UI port's views: a retained tree of plain objects that the screens build and change.
// The tree is the whole truth: the GTK back end mirrors it into widgets (each view gets a
// peer that is told when the view changed), and the recording double (tests/support/
// RecordingUI.h) simply leaves it to the test, which reads it and taps it.
//
// Threads: main queue only. Ownership: a view owns its subviews (std::shared_ptr); a view
// knows its superview without owning it. Actions (button taps, row selection, link taps)
// are std::function members that the screen sets; they run on the main queue and may hold
// the screen only weakly, or the screen keeps itself alive through its own buttons.

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 1;  // 0 to 1
  static Color rgb255(int r, int g, int b, double alpha = 1) { return {r / 255.0, g / 255.0, b / 255.0, alpha}; }
  static Color clear() { return {0, 0, 0, 0}; }
  bool operator==(const Color&) const = default;
};

struct Insets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const Insets&) const = default;
};

// Where a view sits in its superview. An overlay superview lays every subview over the
// whole area, each aligned on its own; a stack lays them one after another along its axis,
// the ones with `expand` sharing the room left.
struct Layout {
  enum class Align { Fill, Start, Center, End };
  std::optional<double> width{};   // points; none: as the content or the alignment needs
  std::optional<double> height{};  // points
  bool expand = false;
  Align horizontal = Align::Fill;
  Align vertical = Align::Fill;
  Insets margins{};  // from the superview's edges (overlay) or the neighbours (stack)
};

class View : public std::enable_shared_from_this<View> {
 public:
  enum class Arrangement { Overlay, VerticalStack, HorizontalStack };

  // What a back end attaches to a view it draws.
  class Peer {
   public:
    virtual ~Peer() = default;
    virtual void viewChanged() = 0;      // a property of the view changed
    virtual void subviewsChanged() = 0;  // subviews were added, removed or reordered
  };

  explicit View(Arrangement arrangement = Arrangement::Overlay) : arrangement_(arrangement) {}
  virtual ~View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  Arrangement arrangement() const { return arrangement_; }
  void setArrangement(Arrangement arrangement);

  // Later subviews lie above earlier ones (overlay) or after them (stack).
  void addSubview(std::shared_ptr<View> view);
  void insertSubview(std::shared_ptr<View> view, std::size_t index);
  void removeFromSuperview();
  void bringSubviewToFront(const View& view);
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  View* superview() const { return superview_; }

  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  const std::optional<Color>& backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<Color> color);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);
  const Layout& layout() const { return layout_; }
  void setLayout(Layout layout);
  // A name for tests and for finding a view again; not shown.
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  // The first view of the subtree (this one included) with the identifier, depth first.
  std::shared_ptr<View> find(const std::string& identifier);
  template <class T>
  std::shared_ptr<T> find(const std::string& identifier) {
    return std::dynamic_pointer_cast<T>(find(identifier));
  }
  // Whether this view and every superview are visible.
  bool isVisibleInTree() const;

  Peer* peer() const { return peer_.get(); }
  void setPeer(std::unique_ptr<Peer> peer) { peer_ = std::move(peer); }

 protected:
  void changed();

 private:
  Arrangement arrangement_;
  std::vector<std::shared_ptr<View>> subviews_;
  View* superview_ = nullptr;
  bool hidden_ = false;
  std::optional<Color> background_;
  double cornerRadius_ = 0;
  Layout layout_;
  std::string identifier_;
  std::unique_ptr<Peer> peer_;
};

enum class TextAlignment { Left, Center, Right };

// A text, optionally with one link on the first occurrence of a part of it.
class Label : public View {
 public:
  struct Link {
    std::string text;  // the part of the label's text that carries the link
    std::string url;
  };

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const Color& textColor() const { return textColor_; }
  void setTextColor(Color color);
  double fontSize() const { return fontSize_; }
  bool isBold() const { return bold_; }
  void setFont(double size, bool bold = false);
  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment alignment);
  // 0: as many lines as the text needs (words wrap); 1: one line.
  int numberOfLines() const { return lines_; }
  void setNumberOfLines(int lines);
  const std::optional<Link>& link() const { return link_; }
  void setLink(std::optional<Link> link);
  const Color& linkColor() const { return linkColor_; }
  void setLinkColor(Color color);

 private:
  std::string text_;
  Color textColor_{1, 1, 1, 1};
  double fontSize_ = 17;
  bool bold_ = false;
  TextAlignment alignment_ = TextAlignment::Left;
  int lines_ = 1;
  std::optional<Link> link_;
  Color linkColor_ = Color::rgb255(82, 83, 232);
};

// A tappable button with a title or an image.
class Button : public View {
 public:
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const Color& titleColor() const { return titleColor_; }
  void setTitleColor(Color color);
  double fontSize() const { return fontSize_; }
  bool isBold() const { return bold_; }
  void setFont(double size, bool bold = false);
  // A named symbol ("chevron.backward", "chevron.left") drawn in the tint colour.
  const std::string& symbol() const { return symbol_; }
  void setSymbol(std::string symbol);
  const Color& tintColor() const { return tint_; }
  void setTintColor(Color color);

  void setAction(std::function<void()> action) { action_ = std::move(action); }
  // What a user's tap does: runs the action unless the button or a superview is hidden.
  void tap();

 private:
  std::string title_;
  Color titleColor_{1, 1, 1, 1};
  double fontSize_ = 17;
  bool bold_ = false;
  std::string symbol_;
  Color tint_{1, 1, 1, 1};
  std::function<void()> action_;
};

// An image: a bundle image, or encoded bytes from the network (decoded by the back end; an
// image it cannot decode draws nothing). With animation images it cycles through them.
class ImageView : public View {
 public:
  enum class ContentMode { AspectFit, AspectFill };

  const std::shared_ptr<const Image>& image() const { return image_; }
  void setImage(std::shared_ptr<const Image> image);
  ContentMode contentMode() const { return mode_; }
  void setContentMode(ContentMode mode);
  const std::vector<std::shared_ptr<const Image>>& animationImages() const { return frames_; }
  void setAnimationImages(std::vector<std::shared_ptr<const Image>> frames, double cycleSeconds);
  double animationDuration() const { return cycleSeconds_; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

 private:
  std::shared_ptr<const Image> image_;
  ContentMode mode_ = ContentMode::AspectFit;
  std::vector<std::shared_ptr<const Image>> frames_;
  double cycleSeconds_ = 0;
  bool animating_ = false;
};

// Encoded bytes received from outside as an image of the given name: PNG or JPEG by their
// signature, none for anything else or more than kMaxImageBytes.
inline constexpr std::size_t kMaxImageBytes = 8 * 1024 * 1024;
std::shared_ptr<const Image> imageFromBytes(const std::vector<std::uint8_t>& bytes, std::string name = "network");

class ActivityIndicator : public View {
 public:
  const Color& color() const { return color_; }
  void setColor(Color color);
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  // Shown: animating, or stopped without hiding when stopped (and not hidden itself).
  bool isShowing() const { return !isHidden() && (animating_ || !hidesWhenStopped_); }

 private:
  Color color_{1, 1, 1, 1};
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
};

class ProgressBar : public View {
 public:
  double progress() const { return progress_; }
  // 0 to 1 (clamped); `animated` only changes how the GTK back end draws the change.
  void setProgress(double progress, bool animated = false);
  const Color& tintColor() const { return tint_; }
  void setTintColor(Color color);

 private:
  double progress_ = 0;
  Color tint_{0, 0.48, 1, 1};
};

// A scrolling list of rows. Each row is a view the screen builds; a row may carry a check
// mark. A tap asks willSelect (which may choose another row, or none to refuse), moves the
// selection and then tells didSelect.
//
// A row's view spans the whole row. The check mark lies over the row's right end, in a
// column kAccessoryWidth wide: a row keeps what the mark must not cover (its texts) out of
// that column, and may run lines across it to the row's edge.
class ListView : public View {
 public:
  enum class Accessory { None, Checkmark };
  static constexpr double kAccessoryWidth = 28;

  void setRows(std::vector<std::shared_ptr<View>> rows);
  const std::vector<std::shared_ptr<View>>& rows() const { return rows_; }
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height);
  Accessory accessory(std::size_t row) const;
  void setAccessory(std::size_t row, Accessory accessory);
  const Color& checkmarkColor() const { return checkmark_; }
  void setCheckmarkColor(Color color);
  const std::optional<Color>& selectedBackgroundColor() const { return selectedBackground_; }
  void setSelectedBackgroundColor(std::optional<Color> color);

  std::optional<std::size_t> selectedRow() const { return selected_; }
  // Selects without asking the callbacks; `scrollToTop` brings the row to the top.
  void selectRow(std::size_t row, bool animated, bool scrollToTop);
  void deselectRow(bool animated);
  bool scrolledToTop(std::size_t row) const { return scrolledRow_ == row; }

  std::function<std::optional<std::size_t>(std::size_t row)> willSelect;
  std::function<void(std::size_t row)> didSelect;
  // What a user's tap on a row does.
  void tapRow(std::size_t row);

 private:
  std::vector<std::shared_ptr<View>> rows_;
  std::vector<Accessory> accessories_;
  double rowHeight_ = 44;
  Color checkmark_{0, 0.48, 1, 1};
  std::optional<Color> selectedBackground_;
  std::optional<std::size_t> selected_;
  std::optional<std::size_t> scrolledRow_;
};

// Shows a web view of the web port.
class WebContentView : public View {
 public:
  explicit WebContentView(std::shared_ptr<WebView> webView) : webView_(std::move(webView)) {}
  const std::shared_ptr<WebView>& webView() const { return webView_; }

 private:
  std::shared_ptr<WebView> webView_;
};

// A picture of a screen as it was when taken; the back end keeps the pixels in its peer.
class SnapshotView : public View {
 public:
  explicit SnapshotView(std::string source) : source_(std::move(source)) {}
  // What it shows, for tests: the identifier of the view it was taken of.
  const std::string& source() const { return source_; }

 private:
  std::string source_;
};

}  // namespace ztk::platform::ui
