/*
 * Reads the tool's connection options with CLI11 and opens the driver session they choose. Every
 * option triggers on parse, so its callback runs as soon as its word is read. A failed value
 * check, --help or --list throws Stop, which ends the parse, and read_command_line turns it into
 * the CommandLine's start and offending option. prefix_command leaves every word from the first
 * non-option on in remaining(), and those words become the command. gpib_backend_for and
 * connection_text test the GPIB choices in the same order (simulator socket, board, Prologix USB,
 * Prologix TCP), and RS-232 is used when none is given.
 */
#include "connection.h"

#include <CLI/CLI.hpp>

#include <functional>

#include "gpib_linux_backend.h"
#include "gpib_prologix_backend.h"
#include "gpib_sim_backend.h"
#include "serial_layer.h"
#include "terminal.h"

namespace cli {

namespace {

// Ends the reading at an option: --help, --list or a bad value.
struct Stop {
  // The start that the reading ends with, and the option's name, without its value.
  Start start;
  std::string option;
};

// An option whose value `take` checks as soon as it is read.
void value_option(CLI::App& parser, const std::string& name, std::function<bool(const std::string&)> take) {
  parser.add_option_function<std::string>(name, [name, take](const std::string& value) {
    // The throw leaves parser.parse() at once, so no later word is read.
    if (!take(value)) throw Stop{Start::BadOption, name};
  })->trigger_on_parse();
}

void stop_option(CLI::App& parser, const std::string& name, Start start) {
  // Because the reading stops at this flag, a word after "--help" or "--list" is never checked.
  parser.add_flag_callback(name, [name, start] { throw Stop{start, name}; })->trigger_on_parse();
}

// The text of a value option.
std::function<bool(const std::string&)> text(std::string& to) {
  // The returned function keeps a reference to `to`. Here `to` is a field of line.options, which
  // lives until read_command_line returns, after the parse.
  return [&to](const std::string& value) {
    to = value;
    return true;
  };
}

}  // namespace

CommandLine read_command_line(int argc, char** argv) {
  CommandLine line;
  Options& o = line.options;
  CLI::App parser{"", "tessaro-cli"};
  // Called with no arguments, this drops CLI11's own -h/--help, so stop_option can claim "--help"
  // and "-h" is not taken as help.
  parser.set_help_flag();   // --help is the tool's own usage text
  parser.prefix_command();  // from the first word that is no option on, all is the command's
  stop_option(parser, "--help", Start::Usage);
  stop_option(parser, "--list", Start::List);
  parser.add_flag_callback("--reset", [&o] { o.reset = true; })->trigger_on_parse();
  value_option(parser, "--device", text(o.device));
  value_option(parser, "--gpib-sim", text(o.gpib_socket));
  // Negative board numbers are refused, because -1 is what over_gpib reads as "no board".
  value_option(parser, "--gpib-board",
               [&o](const std::string& v) { return parse_int(v.c_str(), o.gpib_board) && o.gpib_board >= 0; });
  value_option(parser, "--gpib-prologix", text(o.prologix_usb));
  value_option(parser, "--gpib-prologix-tcp", text(o.prologix_tcp));
  value_option(parser, "--baud", [&o](const std::string& v) { return parse_int(v.c_str(), o.baud); });
  value_option(parser, "--port", [&o](const std::string& v) { return parse_int(v.c_str(), o.port); });
  value_option(parser, "--address", [&o](const std::string& v) { return parse_int(v.c_str(), o.address); });
  value_option(parser, "--timeout", [&o](const std::string& v) { return parse_double(v.c_str(), o.timeout); });
  value_option(parser, "--trace", text(o.trace));
  try {
    parser.parse(argc, argv);
  } catch (const Stop& stop) {
    line.start = stop.start;
    line.bad_option = stop.option;
  } catch (const CLI::ParseError&) {
    // An option without its value, which only the last word can be, or a
    // flag given one ("--reset=1").
    line.start = Start::BadOption;
    // The blamed word defaults to the last one, e.g. "--device" in "tessaro-cli --device". The
    // first "--name=value" word found replaces it.
    line.bad_option = argv[argc - 1];
    for (int i = 1; i < argc; ++i)
      if (std::strncmp(argv[i], "--", 2) == 0 && std::strchr(argv[i], '=')) {
        line.bad_option = argv[i];
        break;
      }
  }
  // This holds the unknown words and the command's words.
  const std::vector<std::string> rest = parser.remaining();
  // An option the tool does not know came before whatever stopped the reading.
  if (!rest.empty() && rest.front().compare(0, 2, "--") == 0) {
    // For example, "--bogus --help" reports "--bogus" rather than showing the usage.
    line.start = Start::BadOption;
    line.bad_option = rest.front();
  }
  // The command's words are kept only when nothing stopped the reading.
  if (line.start == Start::Command) line.command = rest;
  return line;
}

// Any GPIB option selects GPIB, whatever --device says.
bool over_gpib(const Options& o) {
  return !o.gpib_socket.empty() || !o.prologix_usb.empty() || !o.prologix_tcp.empty() ||
         o.gpib_board >= 0;
}

// open_session hands this to the GPIB layer, so it has to be set before a GPIB session is opened.
std::shared_ptr<gpib::Backend> gpib_backend;

std::shared_ptr<gpib::Backend> gpib_backend_for(const Options& o, std::string& problem) {
  if (!o.gpib_socket.empty()) return std::make_shared<gpib::SimLinkGpibBackend>(o.gpib_socket);
  if (o.gpib_board >= 0) return gpib::LinuxGpibBackend::load(o.gpib_board, problem);
  if (!o.prologix_usb.empty()) return gpib::PrologixBackend::usb(o.prologix_usb);
  // This is the last GPIB choice, taken when the socket, board and USB options are all unset.
  return gpib::PrologixBackend::tcp_at(o.prologix_tcp);
}

int open_session(const Options& o, Session& session) {
  const int reset = o.reset ? 1 : 0;
  if (over_gpib(o)) {
    gpib::set_backend(gpib_backend);
    // GPIB takes the timeout as a code converted from seconds, while the serial driver below takes
    // the seconds as given. The two init calls also place the reset flag at different positions.
    return nv4817_init_gpib(o.address, gpib::timeout_code(o.timeout), reset, session.identification,
                            &session.handle);
  }
  // The typed device path is mapped to the port number before init, so the serial driver's open of
  // o.port reaches that device.
  rs232::set_port_path(o.port, o.device);
  return nv4817_init_serial(o.port, o.baud, o.timeout, session.identification, reset,
                            &session.handle);
}

std::string connection_text(const Options& o) {
  const std::string address = " --address " + std::to_string(o.address);
  if (!o.gpib_socket.empty()) return "--gpib-sim " + o.gpib_socket + address;
  if (o.gpib_board >= 0) return "--gpib-board " + std::to_string(o.gpib_board) + address;
  if (!o.prologix_usb.empty()) return "--gpib-prologix " + o.prologix_usb + address;
  if (!o.prologix_tcp.empty()) return "--gpib-prologix-tcp " + o.prologix_tcp + address;
  // Without --device, the text shows the path that the port number is mapped to.
  const std::string device = o.device.empty() ? rs232::port_path(o.port) : o.device;
  return "--device " + device + " --baud " + std::to_string(o.baud);
}

std::string connection_hint(const Options& o) {
  if (over_gpib(o))
    return "check that the meter is switched on and on the bus, and that --address gives the GPIB address "
           "set on the meter (given: " + connection_text(o) + ")";
  return "check that the meter is switched on and its cable is in, that --device names the port it is on "
         "and --baud the baud rate set on the meter (given: " + connection_text(o) + ")";
}

}  // namespace cli
