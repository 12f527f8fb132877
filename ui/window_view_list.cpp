// The window's views below the oscilloscope and the spectrum, top to bottom:
// one line each (and the include of its header).

#include "ui/spectrogram_window_view.h"
#include "ui/window_view.h"

namespace scopelab {

std::vector<WindowViewFactory> windowViewList() {
    return {
        &makeWindowView<SpectrogramWindowView>,
    };
}

}  // namespace scopelab
