// The program's thread hands the browser its turn: the run is suspended
// (the build's Asyncify unwinds the stack) and goes on from a task of its
// own, so the browser shows what was drawn and delivers the queued key events
// meanwhile. Where the build cannot suspend (no Asyncify) or there is no page
// (node), it returns at once.
//
// The task is a message the page posts to itself: the browser runs it once
// its queued work (input, drawing the page) is done. A timer would do the
// same but waits at least 4 ms once timers nest, as these do: a third of a
// slow phone's time between two frames of a program drawing at 60 Hz spent
// idle. A hidden page goes on from a timer, which the browser slows down
// there, so a tab in the background does not run at full speed.
mergeInto(LibraryManager.library, {
  $GFXY: {
    channel: null,
    wake: null,
    woken: function() {
      var wake = GFXY.wake;
      GFXY.wake = null;
      if (wake) wake();
    },
  },

  gfx_web_yield__deps: ['$GFXY'],
  gfx_web_yield: function() {
#if ASYNCIFY
    if (typeof window === 'undefined') return;
    return Asyncify.handleSleep(function(wakeUp) {
      if (document.visibilityState === 'hidden' || typeof MessageChannel === 'undefined') {
        setTimeout(wakeUp, 0);
        return;
      }
      if (!GFXY.channel) {
        GFXY.channel = new MessageChannel();
        GFXY.channel.port1.onmessage = GFXY.woken;
      }
      GFXY.wake = wakeUp;
      GFXY.channel.port2.postMessage(0);
    });
#endif
  },
});
