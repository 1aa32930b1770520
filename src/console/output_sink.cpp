/*
 * Keeps one sink pointer per thread; each scope saves and replaces it, so nested scopes must end
 * in reverse order.
 */
#include "console/output_sink.h"

#include "console/std_stream_sink.h"

namespace rompush {
namespace {

thread_local OutputSink* g_current = nullptr;

}  // namespace

OutputSink& CurrentOutput() { return g_current != nullptr ? *g_current : StandardStreams(); }

ScopedOutputSink::ScopedOutputSink(OutputSink& sink) : previous_(g_current) { g_current = &sink; }

ScopedOutputSink::~ScopedOutputSink() { g_current = previous_; }

}  // namespace rompush
