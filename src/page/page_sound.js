// The speaker on Web Audio.

Object.assign(ZX, {
  // -------------------------------------------------------------------------
  // Speaker: one square-wave oscillator behind a gain. Each tone is put on
  // the audio clock right after the one before it, so runs of short tones
  // play evenly whatever the page is doing; a tone that starts from silence
  // starts a little late so that the ones after it are in time. Edges fade
  // over a fraction of a millisecond. The audio stops running while there is
  // nothing to play.

  unlockAudio: function () {
    var a = ZX.audio;
    if (a) {
      if (a.context.state === 'suspended' && a.context.currentTime < a.end && ZX.hiddenSince === null) {
        a.context.resume();
      }
      return;
    }
    var AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) return;
    var context;
    try {
      context = new AudioContextClass();
    } catch (e) {
      return;
    }
    var oscillator = context.createOscillator();
    oscillator.type = 'square';
    var gain = context.createGain();
    gain.gain.value = 0;
    oscillator.connect(gain);
    gain.connect(context.destination);
    oscillator.start();
    ZX.audio = {context: context, oscillator: oscillator, gain: gain, end: 0, sounding: false, downAt: 0,
                idleTimer: null};
    // A resume asked for just before the page was hidden may start the
    // audio device only afterwards, past the suspend: stop it again then.
    context.addEventListener('statechange', function () {
      if (context.state === 'running' && ZX.hiddenSince !== null) context.suspend();
    });
    ZX.stopAudioWhenIdle();
  },

  stopAudioWhenIdle: function () {
    var a = ZX.audio;
    clearTimeout(a.idleTimer);
    var left = Math.max(0, a.end - a.context.currentTime);
    a.idleTimer = setTimeout(function () {
      if (a.context.state === 'running' && a.context.currentTime >= a.end) a.context.suspend();
    }, (left + 1) * 1000);
  },

  tone: function (frequency, seconds) {
    var a = ZX.audio;
    if (!a || a.context.state === 'closed') return;  // no sound before the player's first click or key
    if (a.context.state === 'suspended' && ZX.hiddenSince === null) a.context.resume();
    var now = a.context.currentTime, level = a.gain.gain, pitch = a.oscillator.frequency;
    if (seconds === 0) {
      // Silence at once, and nothing of what was queued.
      level.cancelScheduledValues(now);
      pitch.cancelScheduledValues(now);
      level.setValueAtTime(level.value, now);
      level.linearRampToValueAtTime(0, now + ZX.ramp);
      a.end = now;
      a.sounding = false;
      ZX.stopAudioWhenIdle();
      return;
    }
    if (!(seconds > 0) || !(seconds < 1e6) || !(frequency >= 0)) return;
    var start = a.end;
    // The tone before still sounds and has not begun to fade: carry on
    // without a dip.
    var joined = a.sounding && a.downAt > now;
    if (start <= now) {
      start = now + ZX.startDelay;
      joined = false;
    }
    var end = start + seconds;
    // Frequencies the output cannot carry are as inaudible as silence.
    var audible = frequency > 0 && frequency < a.context.sampleRate * 0.45;
    if (audible) {
      pitch.setValueAtTime(frequency, start);
      if (joined) {
        level.cancelScheduledValues(a.downAt);
        level.setValueAtTime(ZX.volume, a.downAt);
      } else {
        level.setValueAtTime(0, start);
        level.linearRampToValueAtTime(ZX.volume, Math.min(start + ZX.ramp, end));
      }
      a.downAt = Math.max(start + ZX.ramp, end - ZX.ramp);
      if (a.downAt < end) level.setValueAtTime(ZX.volume, a.downAt);
      level.linearRampToValueAtTime(0, end);
    }
    a.sounding = audible;
    a.end = end;
    ZX.stopAudioWhenIdle();
  },
});
