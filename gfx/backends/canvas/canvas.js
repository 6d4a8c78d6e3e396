// The browser side of the "Canvas" back end: a 2D canvas that shows the page,
// the keyboard, the focus and the page's full-screen state. The C++ side
// (canvas_backend.cpp) calls these functions on the program's thread, at
// its update cycles; the browser's events are queued here between cycles
// and taken in order by gfx_canvas_poll.
//
// The page provides Module.canvas, a <canvas> inside an element of its own
// (the element that takes the full screen, black, the canvas centred in it).
// The queue (gfx_canvas_poll) holds the codes the C++ side defines and
// hands over before its first open (gfx_canvas_set_event_codes): a key is its
// scan code, plus code.keyDown while it goes down and code.keyRepeat when the
// browser calls the press a repeat; code.focus the focus changed (keys held
// then are the C++ side's to let go of); code.modeSwitch Alt+Enter;
// code.fullScreenLeft the browser left or refused full screen; code.resized
// the area the canvas may take changed size (the window, or the device
// pixels' size: a move to a monitor of another scale may come with no
// resize).
//
// What a page that hosts the program may use, whatever it is:
// Module.canvasRunEnded(), to call when the run has ended by a road that
// does not close the screen (an abort, a trap): from then on the keys, the
// focus and the full screen are the page's again; and Module.canvasPresents,
// the number of frames drawn on the canvas so far.
mergeInto(LibraryManager.library, {
  $GFXC__postset: "Module['canvasRunEnded'] = function() { GFXC.shut(); };",
  $GFXC: {
    listening: false,
    open: false,
    opened: false,  // a screen has opened on this page
    context: null,
    events: [],
    keys: {},       // KeyboardEvent.code -> scan code, given by the C++ side
    code: null,     // the queue's event codes, given by the C++ side
    active: false,
    wantFull: false,
    // A request for full screen or for its end that the browser has not
    // answered yet, and a request to make once the end is through.
    asking: false,
    leaving: false,
    askAfterLeaving: false,
    locked: false,
    fittedRatio: 0,  // devicePixelRatio when the canvas was last fitted

    canvas: function() {
      return (typeof Module !== 'undefined' && Module['canvas']) || null;
    },
    holder: function() {
      var canvas = GFXC.canvas();
      return canvas ? canvas.parentElement : null;
    },
    fullNow: function() {
      var holder = GFXC.holder();
      return !!holder && document.fullscreenElement === holder;
    },
    isActive: function() {
      return document.hasFocus() && document.visibilityState !== 'hidden';
    },
    push: function(code) {
      if (GFXC.open) GFXC.events.push(code);
    },
    focusChanged: function() {
      var now = GFXC.isActive();
      if (now === GFXC.active) return;
      GFXC.active = now;
      GFXC.push(GFXC.code.focus);
    },
    onKey: function(event, down) {
      if (!GFXC.open) return;
      var scan = GFXC.keys[event.code] || 0;
      // Ctrl and Meta combinations stay the browser's (copy, new tab, ...),
      // and so do the function keys (reload, full screen, developer tools).
      var browsers = event.ctrlKey || event.metaKey || /^F\d+$/.test(event.code);
      if (down && event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
        event.preventDefault();
        if (!event.repeat) GFXC.push(GFXC.code.modeSwitch);
        return;
      }
      if (scan === 0) return;
      if (!browsers) event.preventDefault();
      if (down) {
        GFXC.push(scan | GFXC.code.keyDown | (event.repeat ? GFXC.code.keyRepeat : 0));
      } else {
        GFXC.push(scan);
      }
    },
    listen: function() {
      if (GFXC.listening) return;
      GFXC.listening = true;
      window.addEventListener('keydown', function(e) { GFXC.onKey(e, true); }, true);
      window.addEventListener('keyup', function(e) { GFXC.onKey(e, false); }, true);
      window.addEventListener('blur', GFXC.focusChanged);
      window.addEventListener('focus', GFXC.focusChanged);
      document.addEventListener('visibilitychange', GFXC.focusChanged);
      window.addEventListener('resize', function() { GFXC.push(GFXC.code.resized); });
      // The holder changes size without the window too: the page's lines
      // around it reflow, the safe-area insets (its padding) change.
      if (typeof ResizeObserver === 'function' && GFXC.holder()) {
        new ResizeObserver(function() { GFXC.push(GFXC.code.resized); }).observe(GFXC.holder());
      }
      GFXC.watchScale();
      document.addEventListener('fullscreenchange', function() {
        GFXC.leaving = false;
        if (!GFXC.fullNow()) GFXC.unlockKeys();
        if (GFXC.fullNow() && !GFXC.wantFull) {
          // Granted after the program changed its mind (a second Alt+Enter
          // while the first was pending): the page follows the program.
          GFXC.leave();
        } else if (!GFXC.fullNow() && GFXC.askAfterLeaving) {
          GFXC.askAfterLeaving = false;
          GFXC.ask();
        } else if (GFXC.wantFull && !GFXC.fullNow() && !GFXC.asking) {
          // Left by the browser's own means (Escape, F11, a switch of tabs,
          // the system): the program's mode follows.
          GFXC.refused();
        }
        GFXC.push(GFXC.code.resized);
      });
      document.addEventListener('fullscreenerror', function() {
        GFXC.asking = false;
        GFXC.refused();
      });
    },
    // devicePixelRatio changes without a resize when the window moves to a
    // monitor of another scale; a query for the present ratio says when it
    // stops matching. Where that query stays silent (DevTools' emulation of
    // a scale, for one), gfx_canvas_poll compares the ratio the canvas was
    // fitted at.
    watchScale: function() {
      if (typeof matchMedia !== 'function') return;
      var query = matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
      var changed = function() {
        query.removeEventListener('change', changed);
        GFXC.push(GFXC.code.resized);
        GFXC.watchScale();
      };
      query.addEventListener('change', changed);
    },
    refused: function() {
      if (!GFXC.wantFull) return;
      GFXC.wantFull = false;
      GFXC.askAfterLeaving = false;
      GFXC.push(GFXC.code.fullScreenLeft);
    },
    ask: function() {
      var holder = GFXC.holder();
      if (GFXC.leaving) {
        GFXC.askAfterLeaving = true;
        return;
      }
      GFXC.asking = true;
      var asked = holder.requestFullscreen({navigationUI: 'hide'});
      if (!asked || !asked.then) return;
      asked.then(function() {
        GFXC.asking = false;
        if (GFXC.open && GFXC.wantFull) {
          GFXC.lockKeys();
        } else {
          GFXC.leave();
        }
      }, function() {
        GFXC.asking = false;
        GFXC.refused();
      });
    },
    leave: function() {
      GFXC.askAfterLeaving = false;
      if (!GFXC.fullNow() || GFXC.leaving) return;
      GFXC.unlockKeys();
      GFXC.leaving = true;
      var left = document.exitFullscreen();
      if (left && left.then) left.then(null, function() { GFXC.leaving = false; });
    },
    // The screen closed, or the run ended without closing it.
    shut: function() {
      GFXC.open = false;
      GFXC.wantFull = false;
      GFXC.events = [];
      GFXC.leave();
      var canvas = GFXC.canvas();
      if (canvas) canvas.style.cursor = '';
    },
    lockKeys: function() {
      // Where the browser offers it, a short Escape reaches the program in
      // full screen; holding it still leaves full screen.
      if (navigator.keyboard && navigator.keyboard.lock) {
        navigator.keyboard.lock(['Escape']).then(function() { GFXC.locked = true; }, function() {});
      }
    },
    unlockKeys: function() {
      if (GFXC.locked && navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
      GFXC.locked = false;
    },
  },

  gfx_canvas_set_event_codes__deps: ['$GFXC'],
  gfx_canvas_set_event_codes: function(keyDown, keyRepeat, focus, modeSwitch, fullScreenLeft, resized) {
    GFXC.code = {keyDown: keyDown, keyRepeat: keyRepeat, focus: focus, modeSwitch: modeSwitch,
                 fullScreenLeft: fullScreenLeft, resized: resized};
  },

  gfx_canvas_map_key__deps: ['$GFXC'],
  gfx_canvas_map_key: function(code, scan) {
    GFXC.keys[UTF8ToString(code)] = scan;
  },

  // 1 and the canvas ready, or 0 with a reason in `why` (UTF-8, at most
  // why_size bytes with the terminator).
  gfx_canvas_open__deps: ['$GFXC'],
  gfx_canvas_open: function(width, height, full, why, whySize) {
    function refuse(text) {
      stringToUTF8(text, why, whySize);
      return 0;
    }
    if (typeof document === 'undefined') return refuse('no browser page to draw in');
    var canvas = GFXC.canvas();
    if (!canvas || !canvas.getContext) return refuse('the page has no canvas for it');
    var holder = GFXC.holder();
    if (full) {
      if (!document.fullscreenEnabled || !holder.requestFullscreen) {
        return refuse('the page may not take the full screen');
      }
      // Browsers grant full screen only in answer to a person's action, and
      // the page's first screen opens in the page even right after one (the
      // tap that started a run): full screen is for Alt+Enter to ask.
      if (!GFXC.fullNow() && (!GFXC.opened || (navigator.userActivation && !navigator.userActivation.isActive))) {
        return refuse('full screen waits for a key press');
      }
    }
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    GFXC.context = canvas.getContext('2d', {alpha: false});
    if (!GFXC.context) return refuse('the browser gives no 2D canvas');
    GFXC.context.imageSmoothingEnabled = false;
    canvas.style.imageRendering = 'pixelated';
    GFXC.listen();
    GFXC.open = true;
    GFXC.opened = true;
    GFXC.events = [];
    GFXC.active = GFXC.isActive();
    GFXC.wantFull = !!full;
    if (full && (!GFXC.fullNow() || GFXC.leaving)) {
      if (!GFXC.asking) GFXC.ask();
    } else if (!full) {
      GFXC.leave();
    }
    return 1;
  },

  gfx_canvas_close__deps: ['$GFXC'],
  gfx_canvas_close: function() {
    if (GFXC.open) GFXC.shut();
  },

  // Rows first..last of `rgba` (width x height bytes, R G B A) to the canvas.
  gfx_canvas_present__deps: ['$GFXC'],
  gfx_canvas_present: function(rgba, width, height, first, last) {
    if (!GFXC.context) return;
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    var image = new ImageData(pixels, width, height);
    GFXC.context.putImageData(image, 0, 0, 0, first, width, last - first + 1);
    // For the hosting page (see the top of this file): the frames drawn so far.
    Module['canvasPresents'] = (Module['canvasPresents'] || 0) + 1;
  },

  gfx_canvas_active__deps: ['$GFXC'],
  gfx_canvas_active: function() {
    return GFXC.open && GFXC.isActive() ? 1 : 0;
  },

  // Up to `max` queued events into `out` (int32 each); returns how many.
  gfx_canvas_poll__deps: ['$GFXC'],
  gfx_canvas_poll: function(out, max) {
    if (GFXC.open && GFXC.fittedRatio && (window.devicePixelRatio || 1) !== GFXC.fittedRatio) {
      GFXC.fittedRatio = 0;
      GFXC.events.push(GFXC.code.resized);
    }
    var n = Math.min(max, GFXC.events.length);
    for (var i = 0; i < n; ++i) HEAP32[(out >> 2) + i] = GFXC.events[i];
    GFXC.events.splice(0, n);
    return n;
  },

  // The area the page may take, in device pixels: the screen in full
  // screen, else the element that holds the canvas; inside its padding,
  // where the page keeps clear of a notch.
  gfx_canvas_area__deps: ['$GFXC'],
  gfx_canvas_area: function(size) {
    var holder = GFXC.holder();
    var ratio = window.devicePixelRatio || 1;
    var w = 0, h = 0;
    if (holder) {
      var style = getComputedStyle(holder);
      w = holder.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      h = holder.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    }
    HEAP32[size >> 2] = Math.floor(w * ratio);
    HEAP32[(size >> 2) + 1] = Math.floor(h * ratio);
  },

  // The canvas shown `width` x `height` device pixels large.
  gfx_canvas_show_size__deps: ['$GFXC'],
  gfx_canvas_show_size: function(width, height) {
    var canvas = GFXC.canvas();
    if (!canvas) return;
    var ratio = window.devicePixelRatio || 1;
    GFXC.fittedRatio = ratio;
    canvas.style.width = (width / ratio) + 'px';
    canvas.style.height = (height / ratio) + 'px';
  },

  gfx_canvas_set_title: function(title) {
    if (typeof document !== 'undefined') document.title = UTF8ToString(title);
  },

  gfx_canvas_set_cursor__deps: ['$GFXC'],
  gfx_canvas_set_cursor: function(hidden) {
    var canvas = GFXC.canvas();
    if (canvas) canvas.style.cursor = hidden ? 'none' : '';
  },

  // The screen's size in device pixels, for the desktop's size.
  gfx_canvas_desktop: function(size) {
    if (typeof screen === 'undefined') return 0;
    var ratio = window.devicePixelRatio || 1;
    HEAP32[size >> 2] = Math.round(screen.width * ratio);
    HEAP32[(size >> 2) + 1] = Math.round(screen.height * ratio);
    return 1;
  },
});
