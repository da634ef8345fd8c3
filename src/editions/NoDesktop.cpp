#include "editions/NoDesktop.h"

#include <vector>

namespace RemoteFramebufferServer {

namespace {

// One black pixel under the desktop's name: what a listener is given when no
// viewer is ever served.
class NothingShown final : public FramebufferSource {
  public:
    explicit NothingShown(std::string name)
        : name_(std::move(name)), frame_(1, 1, FrameBuffer::Bytes{0, 0, 0, 255}) {}

    int width() const override { return 1; }
    int height() const override { return 1; }
    std::string name() const override { return name_; }
    FrameBuffer snapshot() override { return frame_; }

  private:
    const std::string name_;
    const FrameBuffer frame_;
};

} // namespace

NoDesktop::NoDesktop(const std::string& name) : source_(std::make_shared<NothingShown>(name)) {}

std::string NoDesktop::announcement() const {
    return "not sharing this screen: this version cannot share an X11 desktop yet, so every viewer is refused "
           "(quenmire-server --synthetic serves a built-in test picture instead)";
}

} // namespace RemoteFramebufferServer
