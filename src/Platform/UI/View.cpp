#include "Platform/UI/View.h"

#include <algorithm>

namespace ztk::platform::ui {

void View::changed() {
  if (peer_) peer_->viewChanged();
}

void View::setArrangement(Arrangement arrangement) {
  arrangement_ = arrangement;
  if (peer_) peer_->subviewsChanged();
}

void View::addSubview(std::shared_ptr<View> view) { insertSubview(std::move(view), subviews_.size()); }

void View::insertSubview(std::shared_ptr<View> view, std::size_t index) {
  if (!view || view.get() == this) return;
  view->removeFromSuperview();
  view->superview_ = this;
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), std::move(view));
  if (peer_) peer_->subviewsChanged();
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  auto self = shared_from_this();  // kept alive until the parent let go
  superview_ = nullptr;
  std::erase_if(parent->subviews_, [this](const std::shared_ptr<View>& v) { return v.get() == this; });
  if (parent->peer_) parent->peer_->subviewsChanged();
}

void View::bringSubviewToFront(const View& view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == &view; });
  if (it == subviews_.end()) return;
  auto held = *it;
  subviews_.erase(it);
  subviews_.push_back(std::move(held));
  if (peer_) peer_->subviewsChanged();
}

void View::setHidden(bool hidden) {
  hidden_ = hidden;
  changed();
}

void View::setBackgroundColor(std::optional<Color> color) {
  background_ = color;
  changed();
}

void View::setCornerRadius(double radius) {
  cornerRadius_ = radius;
  changed();
}

void View::setLayout(Layout layout) {
  layout_ = layout;
  changed();
  if (superview_ && superview_->peer_) superview_->peer_->subviewsChanged();
}

std::shared_ptr<View> View::find(const std::string& identifier) {
  if (identifier_ == identifier) return shared_from_this();
  for (const auto& child : subviews_) {
    if (auto found = child->find(identifier)) return found;
  }
  return nullptr;
}

bool View::isVisibleInTree() const {
  for (const View* v = this; v; v = v->superview_) {
    if (v->hidden_) return false;
  }
  return true;
}

void Label::setText(std::string text) {
  text_ = std::move(text);
  changed();
}
void Label::setTextColor(Color color) {
  textColor_ = color;
  changed();
}
void Label::setFont(double size, bool bold) {
  fontSize_ = size;
  bold_ = bold;
  changed();
}
void Label::setAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  changed();
}
void Label::setNumberOfLines(int lines) {
  lines_ = lines;
  changed();
}
void Label::setLink(std::optional<Link> link) {
  link_ = std::move(link);
  changed();
}
void Label::setLinkColor(Color color) {
  linkColor_ = color;
  changed();
}

void Button::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}
void Button::setTitleColor(Color color) {
  titleColor_ = color;
  changed();
}
void Button::setFont(double size, bool bold) {
  fontSize_ = size;
  bold_ = bold;
  changed();
}
void Button::setSymbol(std::string symbol) {
  symbol_ = std::move(symbol);
  changed();
}
void Button::setTintColor(Color color) {
  tint_ = color;
  changed();
}
void Button::tap() {
  if (!isVisibleInTree() || !action_) return;
  auto action = action_;  // the action may replace itself
  action();
}

void ImageView::setImage(std::shared_ptr<const Image> image) {
  image_ = std::move(image);
  changed();
}
void ImageView::setContentMode(ContentMode mode) {
  mode_ = mode;
  changed();
}
void ImageView::setAnimationImages(std::vector<std::shared_ptr<const Image>> frames, double cycleSeconds) {
  frames_ = std::move(frames);
  cycleSeconds_ = cycleSeconds;
  changed();
}
void ImageView::startAnimating() {
  animating_ = !frames_.empty();
  changed();
}
void ImageView::stopAnimating() {
  animating_ = false;
  changed();
}

std::shared_ptr<const Image> imageFromBytes(const std::vector<std::uint8_t>& bytes, std::string name) {
  if (bytes.empty() || bytes.size() > kMaxImageBytes) return nullptr;
  static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Image::Format format;
  if (bytes.size() >= sizeof png && std::equal(std::begin(png), std::end(png), bytes.begin())) {
    format = Image::Format::Png;
  } else if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    format = Image::Format::Jpeg;
  } else {
    return nullptr;
  }
  return std::make_shared<const Image>(Image{std::move(name), format, bytes});
}

void ActivityIndicator::setColor(Color color) {
  color_ = color;
  changed();
}
void ActivityIndicator::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  changed();
}
void ActivityIndicator::startAnimating() {
  animating_ = true;
  changed();
}
void ActivityIndicator::stopAnimating() {
  animating_ = false;
  changed();
}

void ProgressBar::setProgress(double progress, bool) {
  progress_ = std::clamp(progress, 0.0, 1.0);
  changed();
}
void ProgressBar::setTintColor(Color color) {
  tint_ = color;
  changed();
}

void ListView::setRows(std::vector<std::shared_ptr<View>> rows) {
  rows_ = std::move(rows);
  accessories_.assign(rows_.size(), Accessory::None);
  selected_.reset();
  scrolledRow_.reset();
  if (peer()) peer()->subviewsChanged();
}
void ListView::setRowHeight(double height) {
  rowHeight_ = height;
  changed();
}
ListView::Accessory ListView::accessory(std::size_t row) const {
  return row < accessories_.size() ? accessories_[row] : Accessory::None;
}
void ListView::setAccessory(std::size_t row, Accessory accessory) {
  if (row >= accessories_.size()) return;
  accessories_[row] = accessory;
  changed();
}
void ListView::setCheckmarkColor(Color color) {
  checkmark_ = color;
  changed();
}
void ListView::setSelectedBackgroundColor(std::optional<Color> color) {
  selectedBackground_ = color;
  changed();
}
void ListView::selectRow(std::size_t row, bool, bool scrollToTop) {
  if (row >= rows_.size()) return;
  selected_ = row;
  if (scrollToTop) scrolledRow_ = row;
  changed();
}
void ListView::deselectRow(bool) {
  selected_.reset();
  changed();
}
void ListView::tapRow(std::size_t row) {
  if (row >= rows_.size() || !isVisibleInTree()) return;
  std::optional<std::size_t> target = row;
  if (willSelect) target = willSelect(row);
  if (!target || *target >= rows_.size()) return;
  selected_ = *target;
  changed();
  if (didSelect) didSelect(*target);
}

}  // namespace ztk::platform::ui
