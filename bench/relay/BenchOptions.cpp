/*
 * Fills a BenchOptions from the command line with Boost.Program_options. Each option is bound to a
 * field by pointer; the arguments are first stored in a map, and notify then writes them into the
 * fields. No defaults are named here, so an option left out keeps the value the caller's struct
 * already had, such as its 3 runs.
 */
#include "bench/relay/BenchOptions.h"

#include <boost/program_options.hpp>

#include <iostream>

namespace tesra::bench {

namespace po = boost::program_options;

bool ParseBenchOptions(int argc, char** argv, BenchOptions& options) {
    po::options_description described("brumet_bench_relay: plays the relay and times each case");
    // `required` takes effect only in notify, not while the arguments are being parsed.
    described.add_options()("help", "this text")(
        "cert", po::value(&options.certificate)->required(), "relay certificate chain (PEM)")(
        "key", po::value(&options.privateKey)->required(), "relay private key (PEM)")(
        "brumet-port", po::value(&options.brumetPort), "port the program's links connect to")(
        "reference-port", po::value(&options.referencePort)->required(),
        "port the minimal reference link connects to")("host-pid",
                                                       po::value(&options.hostPid)->required(),
                                                       "process whose memory and CPU are read")(
        "reference-pid-file", po::value(&options.referencePidFile),
        "file that names the reference link's process, whose CPU is read")(
        "file-key", po::value(&options.fileKey)->required(), "file key, 64 hex digits")(
        "storage", po::value(&options.storage)->required(), "the storage folder both links serve")(
        "size-mib", po::value(&options.sizeMiB), "size of each transferred file")(
        "warmups", po::value(&options.warmups), "unmeasured runs before each case")(
        "runs", po::value(&options.runs), "measured runs of each case (the median is kept)")(
        "heartbeat-seconds", po::value(&options.heartbeatSeconds), "length of the idle case")(
        "heartbeat-interval", po::value(&options.heartbeatInterval), "seconds between heartbeats")(
        "case", po::value(&options.cases)->multitoken(), "cases to run (all when none)");
    po::variables_map values;
    try {
        po::store(po::parse_command_line(argc, argv, described), values);
        // Asked before notify, which throws when a required option is missing; otherwise `--help`
        // alone would end in an error. It returns false as well, so that the caller does not go on
        // to run the cases.
        if (values.count("help")) {
            std::cout << described;
            return false;
        }
        po::notify(values);
    } catch (const po::error& error) {
        // Unknown options, values that do not convert and missing required ones all end up here,
        // and the message comes before the usage text.
        std::cerr << error.what() << "\n" << described;
        return false;
    }
    return true;
}

} // namespace tesra::bench
