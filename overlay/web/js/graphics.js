// Every graphic by the name its page uses (/overlay/NAME, data-graphics).

import { battle, lights, tower } from './race.js';
import { captions, fastest, pit, comparison, winner } from './cards.js';
import { timing, focus, record } from './sessions.js';
import { telemetry } from './telemetry.js';
import { flag, clock, grid, classification, lowerthird, progress } from './feed.js';
import { drivercard, standings, notice } from './league.js';

export const GRAPHICS = {
  battle, lights, tower, captions, fastest, pit, comparison, winner, timing, focus, telemetry, record,
  flag, clock, grid, classification, lowerthird, progress, drivercard, standings, notice,
};
