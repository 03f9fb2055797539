import "./index-Aa11Bb22.js";
console.log("settings");
