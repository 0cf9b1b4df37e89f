// The entry point of every graphic page.
import { start } from './overlay.js';

start();
