// The program's thread hands the browser its turn: the run is suspended
// (the build's Asyncify unwinds the stack) and goes on from a timer task, so
// the browser shows what was drawn and delivers the queued key events
// meanwhile. Where the build cannot suspend (no Asyncify) or there is no
// page (node), it returns at once.
mergeInto(LibraryManager.library, {
  gfx_web_yield: function() {
#if ASYNCIFY
    if (typeof window === 'undefined') return;
    return Asyncify.handleSleep(function(wakeUp) {
      setTimeout(wakeUp, 0);
    });
#endif
  },
});
