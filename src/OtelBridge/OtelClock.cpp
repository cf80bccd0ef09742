#include "OtelBridge/OtelClock.h"

namespace ztk::detail {

namespace {

class InternalClock final : public platform::otel::Clock {
 public:
  explicit InternalClock(std::shared_ptr<const OtelClockImpl> impl) : impl_(std::move(impl)) {}
  platform::otel::Timestamp now() const override { return toOtelTimestamp(impl_->now()); }

 private:
  std::shared_ptr<const OtelClockImpl> impl_;
};

}  // namespace

OtelClock OtelClock::clock(std::shared_ptr<const OtelClockImpl> impl) {
  return OtelClock(std::make_shared<InternalClock>(std::move(impl)));
}

}  // namespace ztk::detail
