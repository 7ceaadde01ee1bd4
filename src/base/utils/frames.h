#pragma once
// g++ checks a coroutine's frame like a class of its own and reports -Wsubobject-linkage for a
// field whose type is local to the file (a lambda, a type of the anonymous namespace) unless the
// file is the compiler's main file. In a unity batch (HACKING.md, "Unity build") no .cpp file
// is, so such a frame is reported, although no other file ever sees it. Most of these reports
// are avoided in the code: the type gets a name outside the anonymous namespace, or the
// coroutine moves into it. Where the code does not name the type, these two lines around the
// coroutine (or the few coroutines that share the type) quieten the report for them alone. The
// usual case is a temporary of an awaited expression, such as a lambda handed to an awaited
// call, which the frame keeps until the call has finished:
//
//   TIDEDECK_LOCAL_FRAMES_BEGIN
//   asio::awaitable<void> trans_getInfo::DoAction(CompletionQueue queue) {
//     co_await detail::Transact(..., [this](const Columns& c) { ... });
//   }
//   TIDEDECK_LOCAL_FRAMES_END

#if defined(__GNUC__) && !defined(__clang__)
#define TIDEDECK_LOCAL_FRAMES_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wsubobject-linkage\"")
#define TIDEDECK_LOCAL_FRAMES_END _Pragma("GCC diagnostic pop")
#else
#define TIDEDECK_LOCAL_FRAMES_BEGIN
#define TIDEDECK_LOCAL_FRAMES_END
#endif
