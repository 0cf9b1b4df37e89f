// velmora-overlay: serves the plug-in's pages as broadcast graphics for
// browser sources (OBS Studio), on this PC or a second one.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "overlay/options.h"
#include "overlay/server.h"

// Runs the overlay server from its options to its stop: the arguments are parsed, the optional
// MQTT publisher is configured, the server starts, and the main thread then sleeps until SIGINT or
// SIGTERM. One error string carries the message of whichever step failed to stderr. The exit code
// is 2 for settings that cannot be used, 1 for a server that does not start or a caught exception,
// and 0 after help or a stop by signal.
int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  overlay::Options options;
  std::string error;
  if (!overlay::parseOptions(arguments, &options, &error, std::getenv(overlay::kTokenVariable),
                             std::getenv(overlay::kControlTokenVariable))) {
    std::fprintf(stderr, "velmora-overlay: %s\n%s", error.c_str(), overlay::usageText());
    return 2;
  }
  if (options.help) {
    std::fputs(overlay::usageText(), stdout);
    return 0;
  }
  if (options.tokenOnCommandLine) {
    std::fprintf(stderr,
                 "velmora-overlay: every user of this PC can read --token in the process list; "
                 "--token-file PATH or %s keep it to you\n",
                 overlay::kTokenVariable);
  }
  if (options.controlTokenOnCommandLine) {
    std::fprintf(stderr,
                 "velmora-overlay: every user of this PC can read --control-token in the process list; "
                 "--control-token-file PATH or %s keep it to you\n",
                 overlay::kControlTokenVariable);
  }
  try {
    overlay::ServerSettings settings;
    settings.options = options;
    // Configured before the server is constructed, so publisher settings that cannot be used end
    // the program like a bad option, with nothing listening yet.
    if (!options.publish.empty()) {
      relay::PublisherSettings publish;
      if (!relay::configurePublisher(options.publish, options.publishCredentials, options.publishCa,
                                     std::getenv(relay::kCredentialsVariable), &publish, &error)) {
        std::fprintf(stderr, "velmora-overlay: %s\n", error.c_str());
        return 2;
      }
      settings.publish = std::move(publish);
    }
    overlay::OverlayServer server(settings);
    if (!server.start(&error)) {
      std::fprintf(stderr, "velmora-overlay: %s\n", error.c_str());
      return 1;
    }
    // Printed only after start(), and with server.port() below instead of options.port, because
    // port 0 leaves the choice to the system.
    std::printf("Velmora overlay: %s\n", server.url().c_str());
    if (!overlay::isLoopbackAddress(options.address)) {
      std::printf("Listening on %s port %u; other PCs open http://<this PC's address>:%u/?token=<your token>\n",
                  overlay::urlHost(options.address).c_str(), static_cast<unsigned>(server.port()),
                  static_cast<unsigned>(server.port()));
    } else if (!options.token.empty()) {
      std::printf("Add ?token=<your token> to every URL.\n");
    }
    // Stdout to a pipe or file is usually block-buffered; without the flush the URL could stay
    // unseen while the program waits below.
    std::fflush(stdout);

    boost::asio::io_context signals;
    boost::asio::signal_set stop(signals, SIGINT, SIGTERM);
    // The handler is empty because only its completion matters: this wait is the sole work of the
    // io_context, so run() blocks until the first signal and then returns, and stop() runs as
    // ordinary code on this thread.
    stop.async_wait([](const boost::system::error_code&, int) {});
    signals.run();
    server.stop();
    std::printf("Velmora overlay stopped\n");
    return 0;
  } catch (const std::exception& exception) {
    std::fprintf(stderr, "velmora-overlay: %s\n", exception.what());
    return 1;
  }
}
